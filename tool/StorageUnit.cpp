#include "StorageUnit.h"

#include "core/d_Error.h"
#include "storage/oStorage.h"

void StorageUnit::run(oStorage &storage, const std::function<void()> &work) {
    storage.beginChanges();
    try {
        work();
        storage.prepareChanges();
        storage.applyChanges();
        storage.finishChanges();
    } catch (...) {
        try {
            storage.rollbackChanges();
        } catch (d_Error *ignored) {
            // The journal stays and the next open plays it back.
            delete ignored;
        }
        throw;
    }
}
