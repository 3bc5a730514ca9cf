// talvor: looks into a database without the application's classes.
//   talvor <command> [<arguments>]     talvor <command> --help
// Exit status: 0 success, 1 findings or errors, 2 bad usage.
#include <iostream>
#include <string>
#include <vector>

#include "CheckCommand.h"
#include "CommandLine.h"
#include "CopyCommand.h"
#include "DumpCommand.h"
#include "InfoCommand.h"
#include "LoadCommand.h"
#include "MigrateCommand.h"
#include "QueryCommand.h"

namespace {
// Written to stderr on bad usage and to stdout when help is asked for.
const char USAGE[] =
    "usage: talvor <command> [<arguments>]\n"
    "\n"
    "commands:\n"
    "  info <db>                          classes, object counts, names, segment files\n"
    "  check <db>                         every rule of the files and the objects\n"
    "  dump <db> [<class>] [--json]       the objects with their members\n"
    "  query <db> <class> '<predicate>'   the objects a predicate selects\n"
    "  copy <db> <new db> [--compact]     a consistent copy, without holes with --compact\n"
    "\n"
    "<db> is the database path as applications open it: <directory>/<name>.\n"
    "talvor <command> --help tells more about each command.\n";

// Each command object is made fresh and gets the arguments after the command name; its return
// becomes the exit status. An unknown name prints the usage and returns CommandLine::USAGE.
int dispatch(const std::string &command, const std::vector<std::string> &args) {
    if (command == "info") return InfoCommand().run(args, std::cout, std::cerr);
    if (command == "check") return CheckCommand().run(args, std::cout, std::cerr);
    if (command == "dump") return DumpCommand().run(args, std::cout, std::cerr);
    if (command == "query") return QueryCommand().run(args, std::cout, std::cerr);
    if (command == "copy") return CopyCommand().run(args, std::cout, std::cerr);
    if (command == "migrate") return MigrateCommand().run(args, std::cout, std::cerr);
    if (command == "load") return LoadCommand().run(args, std::cout, std::cerr);
    std::cerr << "talvor: unknown command '" << command << "'\n" << USAGE;
    return CommandLine::USAGE;
}
}  // namespace

// With no command the usage goes to stderr with the USAGE status. "--help", "-h" and "help" print
// it to stdout with OK.
int main(int argc, char **argv) {
    if (argc < 2) {
        std::cerr << USAGE;
        return CommandLine::USAGE;
    }
    std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << USAGE;
        return CommandLine::OK;
    }
    // The arguments passed on start after the command name, at argv[2].
    int status = dispatch(command, std::vector<std::string>(argv + 2, argv + argc));
    std::cout.flush();
    return status;
}
