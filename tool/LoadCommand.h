#ifndef TALVOR_TOOL_LOADCOMMAND_H
#define TALVOR_TOOL_LOADCOMMAND_H

#include <ostream>
#include <string>
#include <vector>

// talvor load <db> <file.json>: makes the objects that `talvor dump --json`
// wrote (of this or another database) in the database, as one unit of change.
class LoadCommand {
public:
    static const char *const USAGE;
    int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);
};

#endif
