#ifndef TALVOR_TOOL_CHECKCOMMAND_H
#define TALVOR_TOOL_CHECKCOMMAND_H

#include <ostream>
#include <string>
#include <vector>

// talvor check <db>: every structural rule of the segment files and every
// rule of the objects, each finding printed with where it is, then a
// summary. A database that does not open is reported as a finding and its
// files are still checked as files: the System segment whole, the other
// reference segments' headers and ghost stacks.
class CheckCommand {
public:
    static const char *const USAGE;
    int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

private:
    // The files alone, for a database the runtime refused to open.
    void checkUnopened(const std::string &path, std::ostream &out);
};

#endif
