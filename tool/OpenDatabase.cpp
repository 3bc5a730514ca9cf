/*
 * Opens a database through d_Database. Read-only, it also pins a snapshot and gives segment files
 * a test for a concurrent writer's uncommitted growth; the destructor undoes both. The path
 * helpers reuse the library's own split, so the names match the library's files.
 */
#include "OpenDatabase.h"

#include "ClassCatalog.h"
#include "core/d_Error.h"
#include "SegmentFile.h"
#include "core/oPath.h"
#include "schema/oInterface.h"
#include "storage/oStorage.h"

OpenDatabase::OpenDatabase(const std::string &path, d_Database::access_status access) : db(new d_Database()) {
    splitPath(path, dir, dbName);
    db->open(path.c_str(), access);
    // A writable open takes no snapshot and installs no growth check.
    if (access != d_Database::read_only) return;
    db->hold_snapshot();
    // A writer of another process grows files ahead of its commit; it holds
    // the write lock for as long as the growth is not the file's yet.
    oStorage *storage = db->getStorage();
    SegmentFile::setGrowthAheadCheck([storage] { return storage->writerElsewhere(); });
}

OpenDatabase::~OpenDatabase() {
    // The check captures the storage pointer, so it is removed before the database that pointer
    // belongs to is closed.
    SegmentFile::setGrowthAheadCheck(nullptr);
    try {
        db->release_snapshot();
        db->close();
    } catch (d_Error *error) {
        delete error;
    }
    db.reset();
}

void OpenDatabase::splitPath(const std::string &path, std::string &directory, std::string &name) {
    d_String dirPart;
    d_String namePart;
    oPath::split(d_String(path.c_str()), dirPart, namePart);
    directory = dirPart.c_str();
    name = namePart.c_str();
}

std::string OpenDatabase::lastComponent(const std::string &path) {
    std::string dir;
    std::string name;
    splitPath(path, dir, name);
    return name;
}

std::vector<std::string> OpenDatabase::segmentBases() const {
    std::vector<std::string> bases{oStorage::SYSTEM_SEGMENT};
    ClassCatalog catalog(domain());
    for (const oInterface *cls : catalog.classes()) bases.push_back(cls->getName().c_str());
    return bases;
}

void OpenDatabase::printError(std::ostream &err, const d_Error *error) {
    for (const d_Error *e = error; e != nullptr; e = e->get_detail()) {
        err << "Error " << e->get_kind() << ": " << e->what() << "\n";
    }
}
