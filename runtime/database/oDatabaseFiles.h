#ifndef TALVOR_DATABASE_ODATABASEFILES_H
#define TALVOR_DATABASE_ODATABASEFILES_H

#include "core/d_String.h"

class d_Database;
class oStorage;

// Creates and opens databases for their handles: the segment files of a
// database and its system dictionary. The storage is handed to the object
// manager, which keeps it with the handles on it until the last one closes.
class oDatabaseFiles {
public:
    // A new database in the directory of `path` for the classes of the domain
    // named by its last component; null when no such domain is registered.
    // 3103 when a database of that path is open, 3102 when creation fails.
    static oStorage *create(d_Database *db, const char *path, unsigned long dataStart, unsigned long dataStep,
                            unsigned long refStart, unsigned long refStep);
    // Opens the database at `path`, or shares its storage when it is open;
    // null when a domain of that name exists already; 3100 on failure.
    static oStorage *open(d_Database *db, const char *path, int retries, int delay);
    // The name of the database whose files lie in the directory `dir` (with
    // its separator), read from its dictionary; empty when the directory
    // holds no readable database. Maps the files only to read them.
    static d_String folderDatabase(const d_String &dir);
};

#endif
