#ifndef TALVOR_CORE_OPATH_H
#define TALVOR_CORE_OPATH_H

#include "core/d_String.h"

// Splitting of database and file paths, shared by the storage, the schema
// registry and the compiler so that all of them name a database alike.
class oPath {
public:
    // Splits `path` after its last "\" or, when there is none, after its last
    // "/": `directory` keeps everything up to and including that separator,
    // `name` everything after it. Without a separator the directory is empty
    // and the name is the whole path.
    static void split(const d_String &path, d_String &directory, d_String &name);
};

#endif
