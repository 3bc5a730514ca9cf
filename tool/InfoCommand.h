#ifndef TALVOR_TOOL_INFOCOMMAND_H
#define TALVOR_TOOL_INFOCOMMAND_H

#include <ostream>
#include <string>
#include <vector>

class LoadedDatabase;

// talvor info <db>: the database's classes with their ids, bases and
// members, the objects per class, the names, and per segment file its size,
// items, holes and fill.
class InfoCommand {
public:
    static const char *const USAGE;
    int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

private:
    void classes(LoadedDatabase &db, std::ostream &out);
    void objects(LoadedDatabase &db, std::ostream &out);
    void names(LoadedDatabase &db, std::ostream &out);
    void segments(LoadedDatabase &db, std::ostream &out);
};

#endif
