#include "database/oExtentCursor.h"

#include "core/d_Error.h"
#include "query/oQScan.h"
#include "query/oSQLLanguage.h"

oExtentCursor::oExtentCursor(const d_Database *handle, unsigned short id, const char *predicate)
    // The handle is only read: the scan goes to its storage.
    : database(const_cast<d_Database *>(handle)), classId(id), storage(nullptr) {
    oSQLLanguage::Target target = oSQLLanguage::targetOf(database, classId);
    scan.reset(new oQScan(target, predicate));
    storage = target.storage;
}

oExtentCursor::~oExtentCursor() = default;
oExtentCursor::oExtentCursor(oExtentCursor &&) noexcept = default;
oExtentCursor &oExtentCursor::operator=(oExtentCursor &&) noexcept = default;

bool oExtentCursor::next(d_Ref_Any &found) {
    // A database closed and opened again has another storage and other class
    // descriptions than the predicate was parsed against.
    if (oSQLLanguage::targetOf(database, classId).storage != storage)
        d_Error::raise(d_Error_DatabaseClosed, " (the database was closed since the cursor was made).");
    return scan->next(found);
}
