#ifndef TALVOR_TOOL_MIGRATECOMMAND_H
#define TALVOR_TOOL_MIGRATECOMMAND_H

#include <ostream>
#include <string>
#include <vector>

#include "MigrationPlan.h"

// talvor migrate <db> <new.odl> [--rename Old=New | --rename Class.old=new]...
// [--drop Class.member]... [--dry-run]: brings the database to the classes of
// a new ODL in place, every object keeping its identifier. Prints the plan,
// then carries it out (not with --dry-run) as one unit of change.
class MigrateCommand {
public:
    static const char *const USAGE;
    int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

private:
    // Takes the options that carry a value out of `args`; false, with
    // `wrong` set, when one is malformed.
    static bool takeDeclarations(std::vector<std::string> &args, MigrationPlan::Options &options, std::string &wrong);
};

#endif
