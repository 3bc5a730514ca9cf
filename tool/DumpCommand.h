#ifndef TALVOR_TOOL_DUMPCOMMAND_H
#define TALVOR_TOOL_DUMPCOMMAND_H

#include <ostream>
#include <string>
#include <vector>

class LoadedDatabase;

// talvor dump <db> [<class>] [--json]: the objects with their members, the
// classes in id order and each class's objects by record number. With
// --json the whole database's names follow, so that load binds them again.
class DumpCommand {
public:
    static const char *const USAGE;
    int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

private:
    // One line per bound name but the dictionary's own, sorted; false when
    // the names dictionary cannot be read.
    static bool printNames(LoadedDatabase &db, std::ostream &out, std::ostream &err);
};

#endif
