#ifndef TALVOR_TOOL_OPENDATABASE_H
#define TALVOR_TOOL_OPENDATABASE_H

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "database/d_Database.h"
#include "database/oTalvor.h"

class d_Error;
class oDomain;

// A database opened as any application opens it: the environment started,
// then d_Database::open, which opens the segments the system dictionary
// lists and registers its classes. Read-only, it holds the database's read
// lock (a snapshot) until it goes, so that the files the tool reads with
// plain reads hold one committed state while other processes work on the
// database; a command that writes has it exclusively, alone. Closed again,
// and the environment stopped, when it goes. The constructor passes a
// failure on as the thrown d_Error*.
class OpenDatabase {
public:
    OpenDatabase(const std::string &path, d_Database::access_status access);
    ~OpenDatabase();
    OpenDatabase(const OpenDatabase &) = delete;
    OpenDatabase &operator=(const OpenDatabase &) = delete;

    d_Database &handle() { return *db; }
    oDomain *domain() const { return db->getDomain(); }
    // The directory part of the path, with its separator ("" for none).
    const std::string &directory() const { return dir; }
    const std::string &name() const { return dbName; }
    // The base names of the reference segments in order: System, then the
    // classes in id order; the files are named after them.
    std::vector<std::string> segmentBases() const;

    // Splits a database path into its directory (with the separator) and its
    // name exactly as the library does when it opens the database, so the
    // tool looks at the files the library uses.
    static void splitPath(const std::string &path, std::string &dir, std::string &name);
    // The name part of a path split so: a segment's base or a file's name.
    static std::string lastComponent(const std::string &path);
    // One line per error of the chain, the cause last: "Error K: text".
    static void printError(std::ostream &err, const d_Error *error);

private:
    oTalvor environment;
    std::unique_ptr<d_Database> db;
    std::string dir;
    std::string dbName;
};

#endif
