/*
 * Sorts a subcommand's words into recognised options, operands and the first unknown option; check
 * and accept report them later, so construction never fails.
 */
#include "CommandLine.h"

CommandLine::CommandLine(const std::vector<std::string> &args, const std::set<std::string> &options) {
    bool operandsOnly = false;
    for (const std::string &arg : args) {
        // After "--" every word is an operand, even one starting with '-'.
        if (!operandsOnly && arg == "--") {
            operandsOnly = true;
        } else if (!operandsOnly && arg.size() > 1 && arg[0] == '-') {
            if (options.count(arg) != 0 || arg == "--help" || arg == "-h") {
                // "-h" is stored as "--help", so has("--help") sees either spelling.
                given.insert(arg == "-h" ? std::string("--help") : arg);
            } else if (unknown.empty()) {
                // Only the first unknown option is kept for the message.
                unknown = arg;
            }
        } else {
            words.push_back(arg);
        }
    }
}

std::string CommandLine::check(std::size_t least, std::size_t most) const {
    if (!unknown.empty()) return "unknown option " + unknown;
    if (words.size() < least) return "missing operand";
    // words[most] is the first surplus operand.
    if (words.size() > most) return "unexpected operand '" + words[most] + "'";
    return std::string();
}

bool CommandLine::accept(const char *command, const char *usage, std::size_t least, std::size_t most,
                         std::ostream &out, std::ostream &err, int &status) const {
    if (has("--help")) {
        out << usage;
        status = OK;
        return false;
    }
    std::string wrong = check(least, most);
    if (wrong.empty()) return true;
    err << "talvor " << command << ": " << wrong << "\n" << usage;
    status = USAGE;
    return false;
}
