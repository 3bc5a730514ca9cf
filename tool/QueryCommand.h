#ifndef TALVOR_TOOL_QUERYCOMMAND_H
#define TALVOR_TOOL_QUERYCOMMAND_H

#include <ostream>
#include <string>
#include <vector>

// talvor query <db> <class> '<predicate>' [--json]: the objects of the class
// the predicate selects, printed as dump prints them, and their count.
class QueryCommand {
public:
    static const char *const USAGE;
    int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);
};

#endif
