#include "LoadCommand.h"

#include <fstream>

#include "CommandLine.h"
#include "JsonLoader.h"
#include "LoadedDatabase.h"
#include "core/d_Error.h"

const char *const LoadCommand::USAGE =
    "usage: talvor load <db> <file.json>\n"
    "\n"
    "Makes the objects that talvor dump --json wrote, one a line, in the\n"
    "database: each in its class (matched by name) with a record number of\n"
    "its own, references between the objects of the file given the new\n"
    "numbers; then binds the names that follow them. Members the file has\n"
    "and the class lacks are left out, members the file lacks get their zero\n"
    "values; each is told on standard error. A value of the wrong type fails,\n"
    "naming the line. Everything is stored as one unit: a failure leaves the\n"
    "database as it was.\n";

int LoadCommand::run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    CommandLine line(args, {});
    int status = CommandLine::OK;
    if (!line.accept("load", USAGE, 2, 2, out, err, status)) return status;
    std::ifstream file(line.operands()[1]);
    if (!file) {
        err << "talvor load: cannot read " << line.operands()[1] << "\n";
        return CommandLine::FINDINGS;
    }
    try {
        LoadedDatabase db(line.operands()[0], err);
        JsonLoader loader(db, err);
        loader.read(file);
        loader.write();
        out << "loaded " << loader.objects() << (loader.objects() == 1 ? " object" : " objects") << " into "
            << line.operands()[0] << "\n";
        return CommandLine::OK;
    } catch (d_Error *error) {
        d_Error::Owned owned(error);
        OpenDatabase::printError(err, error);
    } catch (const JsonLoader::Failure &failure) {
        err << "talvor load: " << failure.what() << "\n";
        err << "talvor load: nothing loaded\n";
    }
    return CommandLine::FINDINGS;
}
