#ifndef TALVOR_TOOL_COPYCOMMAND_H
#define TALVOR_TOOL_COPYCOMMAND_H

#include <ostream>
#include <string>
#include <vector>

// talvor copy <db> <new db> [--compact]: a consistent copy of the database,
// taken while it is open (so no other process changes it meanwhile), in a
// directory that holds no database yet. The copy keeps the database's name.
class CopyCommand {
public:
    static const char *const USAGE;
    int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

private:
    // Empty when the target directory can take the copy (made when missing);
    // otherwise why not.
    static std::string prepareTarget(const std::string &sourceDir, const std::string &dir,
                                     const std::vector<std::string> &bases);
};

#endif
