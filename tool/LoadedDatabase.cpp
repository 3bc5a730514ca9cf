/*
 * Opens the database with the requested access, builds its class catalog from that domain, then
 * reads its segment files.
 */
#include "LoadedDatabase.h"

LoadedDatabase::LoadedDatabase(const std::string &path, std::ostream &err, d_Database::access_status access)
    : open(path, access), classes(open.domain()) {
    if (open.handle().recoveredCommit()) err << "talvor: recovered an interrupted commit in " << path << "\n";
    segments.load(open.directory(), open.segmentBases());
}
