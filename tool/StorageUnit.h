#ifndef TALVOR_TOOL_STORAGEUNIT_H
#define TALVOR_TOOL_STORAGEUNIT_H

#include <functional>

class oStorage;

// The changes a command writes straight into a database's storage, made as
// one unit of change of its rollback journal: all of them reach the files
// or none do, whether the work fails or the process stops.
class StorageUnit {
public:
    // Runs the work between the unit's begin and its completion. On any
    // failure the files are put back and the failure passed on; when even
    // that fails, the journal stays for the next open to play back.
    static void run(oStorage &storage, const std::function<void()> &work);
};

#endif
