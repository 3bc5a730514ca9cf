#ifndef TALVOR_TOOL_LOADEDDATABASE_H
#define TALVOR_TOOL_LOADEDDATABASE_H

#include <ostream>
#include <string>

#include "ClassCatalog.h"
#include "DatabaseFiles.h"
#include "OpenDatabase.h"

// What the commands work on: the database open through the runtime (so
// that its read lock is held while the files are read, or it is held alone
// by a command that writes), its classes, and its segment files as they
// were read after it opened.
class LoadedDatabase {
public:
    // Passes the failure to open on as the thrown d_Error*. Tells on `err`
    // when the opening played back the journal of an interrupted commit.
    LoadedDatabase(const std::string &path, std::ostream &err,
                   d_Database::access_status access = d_Database::read_only);

    OpenDatabase &database() { return open; }
    const ClassCatalog &catalog() const { return classes; }
    const DatabaseFiles &files() const { return segments; }

private:
    OpenDatabase open;
    ClassCatalog classes;
    DatabaseFiles segments;
};

#endif
