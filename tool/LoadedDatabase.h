#ifndef TALVOR_TOOL_LOADEDDATABASE_H
#define TALVOR_TOOL_LOADEDDATABASE_H

#include <string>

#include "ClassCatalog.h"
#include "DatabaseFiles.h"
#include "OpenDatabase.h"

// What the commands work on: the database open through the runtime (so
// that its lock is held while the files are read), its classes, and its
// segment files as they were read after it opened.
class LoadedDatabase {
public:
    // Passes the failure to open on as the thrown d_Error*.
    explicit LoadedDatabase(const std::string &path);

    OpenDatabase &database() { return open; }
    const ClassCatalog &catalog() const { return classes; }
    const DatabaseFiles &files() const { return segments; }

private:
    OpenDatabase open;
    ClassCatalog classes;
    DatabaseFiles segments;
};

#endif
