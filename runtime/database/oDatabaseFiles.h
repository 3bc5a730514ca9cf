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
    static oStorage *createDatabase(d_Database *db, const char *path, unsigned long dataStart, unsigned long dataStep,
                                    unsigned long refStart, unsigned long refStep);
    // Opens the database at `path`, or shares its storage when it is open;
    // null when a domain of that name exists already; 3100 on failure.
    static oStorage *openDatabase(d_Database *db, const char *path, int retries, int delay);
    // Opens the segments of a database being opened: reference segment 0
    // (retried while another process holds the files), data segment 0, then
    // those its dictionary lists.
    static void loadSegments(d_Database *db, d_String dir, int retries, int delay);
    // The name of the database whose files lie in the directory `dir` (with
    // its separator), read from its dictionary; empty when the directory
    // holds no readable database. Maps the files only to read them.
    static d_String folderDatabase(const d_String &dir);

private:
    // Turns journaling on for the storage of a database being opened, which
    // plays back the journal of an interrupted commit; the handle keeps
    // whether there was one.
    static void openJournal(d_Database *db, const d_String &dir);
};

#endif
