#ifndef TALVOR_TOOL_COMMANDLINE_H
#define TALVOR_TOOL_COMMANDLINE_H

#include <ostream>
#include <set>
#include <string>
#include <vector>

// The arguments of one subcommand: options (words starting with "--") and
// operands, checked against what the subcommand accepts.
class CommandLine {
public:
    // Exit statuses of every command.
    static const int OK = 0;
    static const int FINDINGS = 1;  // something is wrong, or the command failed
    static const int USAGE = 2;

    CommandLine(const std::vector<std::string> &args, const std::set<std::string> &options);

    bool has(const std::string &option) const { return given.count(option) != 0; }
    const std::vector<std::string> &operands() const { return words; }
    // Empty when the arguments fit: known options, and between least and
    // most operands; otherwise what is wrong with them.
    std::string check(std::size_t least, std::size_t most) const;
    // The start every command shares: false when the run ends here, with
    // `status` set, after --help printed `usage` (OK) or a usage error
    // printed what is wrong and `usage` (USAGE).
    bool accept(const char *command, const char *usage, std::size_t least, std::size_t most, std::ostream &out,
                std::ostream &err, int &status) const;

private:
    std::set<std::string> given;
    std::vector<std::string> words;
    std::string unknown;
};

#endif
