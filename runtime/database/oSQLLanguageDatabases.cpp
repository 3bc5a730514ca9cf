// The query operations on an open database: they scan the class in the
// database's storage, under the object manager's lock, and report objects by
// the database's open id. Defined here, in the layer of the database handle,
// because the query engine beneath it only knows storages.

#include "collections/d_Varray.h"
#include "core/d_Error.h"
#include "database/d_Database.h"
#include "objects/oObjectManager.h"
#include "query/oSQLLanguage.h"
#include "storage/oStorage.h"

namespace {
oSQLLanguage::Target targetOf(d_Database *database, unsigned short classId) {
    oStorage *storage = database == nullptr ? nullptr : database->getStorage();
    if (storage == nullptr) {
        d_Error *error = new d_Error(d_Error_DatabaseClosed);
        *error << " (no open database to query).";
        throw error;
    }
    oSQLLanguage::Target target{storage, storage->getDomain(), static_cast<unsigned char>(storage->getId()),
                                classId};
#ifndef TALVOR_SINGLE_THREAD
    if (oObjectManager *manager = oObjectManager::getInstance()) target.storageLock = &manager->storageLock();
#endif
    return target;
}
}  // namespace

void oSQLLanguage::executeQuery(d_Database *database, unsigned short classId, const char *predicate,
                                const Sink &onMatch) {
    executeQuery(targetOf(database, classId), predicate, onMatch);
}

void oSQLLanguage::executeQuery(d_Database *database, unsigned short classId, const char *predicate,
                                d_Varray<d_Ref_Any> *result) {
    if (result == nullptr) return;
    executeQuery(database, classId, predicate, [result](const d_Ref_Any &found) {
        result->insert_element(found);
        return true;
    });
}

d_Ref_Any oSQLLanguage::executeOne(d_Database *database, unsigned short classId, const char *predicate) {
    return executeOne(targetOf(database, classId), predicate);
}

unsigned long oSQLLanguage::countObjects(d_Database *database, unsigned short classId, const char *predicate) {
    return countObjects(targetOf(database, classId), predicate);
}
