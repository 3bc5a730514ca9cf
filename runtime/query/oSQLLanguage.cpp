/*
 * Runs predicate scans over one class and turns the matches into a callback, a first match, a
 * count or varray entries. Every scanning variant ends in executeQuery on a Target, which builds
 * an oQScan for the predicate and runs it with the sink. The handle-based variants first turn the
 * handle into a Target through targetOf, which raises when no storage is open for it.
 */
#include "query/oSQLLanguage.h"

#include "collections/d_Varray.h"
#include "core/d_Error.h"
#include "objects/oObjectManager.h"
#include "storage/oStorage.h"

void oSQLLanguage::executeQuery(const Target &target, const char *predicate, const Sink &onMatch) {
    oQScan(target, predicate).run(onMatch);
}

d_Ref_Any oSQLLanguage::executeOne(const Target &target, const char *predicate) {
    d_Ref_Any first;
    executeQuery(target, predicate, [&first](const d_Ref_Any &found) {
        first = found;
        // Returning false from the sink asks the scan to stop at this first match; with no match
        // the default null reference comes back.
        return false;
    });
    return first;
}

unsigned long oSQLLanguage::countObjects(const Target &target, const char *predicate) {
    unsigned long count = 0;
    executeQuery(target, predicate, [&count](const d_Ref_Any &) {
        ++count;
        // Returning true keeps the scan going, so every match is counted.
        return true;
    });
    return count;
}

unsigned long oSQLLanguage::countObjects(oStorage *storage, unsigned short classId) {
    return oQScan::countEntries(storage, classId);
}

// ---- scans of an open database ----

// The class in the storage the object manager keeps for the handle.
oSQLLanguage::Target oSQLLanguage::targetOf(d_Database *database, unsigned short classId) {
    oObjectManager *manager = oObjectManager::getInstance();
    oStorage *storage = database == nullptr || manager == nullptr ? nullptr : manager->getStorage(database);
    // A null handle, a missing object manager and an unopened database all end here before storage
    // is used.
    if (storage == nullptr) {
        d_Error::raise(d_Error_DatabaseClosed, " (no open database to query).");
    }
    // The storage id, narrowed to one byte, is the open id the returned references carry.
    return {storage, storage->getDomain(), static_cast<unsigned char>(storage->getId()), classId};
}

void oSQLLanguage::executeQuery(d_Database *database, unsigned short classId, const char *predicate,
                                const Sink &onMatch) {
    executeQuery(targetOf(database, classId), predicate, onMatch);
}

void oSQLLanguage::executeQuery(d_Database *database, unsigned short classId, const char *predicate,
                                d_Varray<d_Ref_Any> *result) {
    // A null varray returns before targetOf runs, so even a closed handle raises nothing on this
    // path.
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
