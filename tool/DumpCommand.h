#ifndef TALVOR_TOOL_DUMPCOMMAND_H
#define TALVOR_TOOL_DUMPCOMMAND_H

#include <ostream>
#include <string>
#include <vector>

// talvor dump <db> [<class>] [--json]: the objects with their members, the
// classes in id order and each class's objects by record number.
class DumpCommand {
public:
    static const char *const USAGE;
    int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);
};

#endif
