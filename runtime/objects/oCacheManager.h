#ifndef TALVOR_OBJECTS_OCACHEMANAGER_H
#define TALVOR_OBJECTS_OCACHEMANAGER_H

#include <map>

#include "core/oFlatTable.h"

#include "core/oMutex.h"
#include "core/oSingleton.h"
#include "core/oObjectId.h"

class d_Binary;
class d_Transaction;
class oCacheItem;

// The process-wide store of object images, keyed by identifier. Entries that
// some transaction uses (and may lock) are active and never evicted; when the
// last lock goes, an entry becomes available in the pinned or the unpinned
// table, and the size limit bounds those two tables together. Eviction takes
// unpinned entries before pinned ones, smallest identifier first.
//
// Images handed in (addObject, addAvailableObject, updateObject) belong to the
// cache from the call on, also when the call fails: they are then destroyed.
class oCacheManager {
public:
    enum cachePolicies { POLICY_NORMAL = 0, POLICY_PIN = 1 };
    static const unsigned long DEFAULT_SIZE = 512;

    // Where an identifier is kept; for inspection.
    enum tables { TABLE_NONE, TABLE_ACTIVE, TABLE_PINNED, TABLE_UNPINNED };

    oCacheManager();
    ~oCacheManager();
    oCacheManager(const oCacheManager &) = delete;
    oCacheManager &operator=(const oCacheManager &) = delete;

    static oCacheManager *getInstance() { return oSingleton<oCacheManager>::instance; }

    // A freshly loaded image as an active entry read by tx; 4201 when the
    // identifier is active already (that entry is kept).
    void addObject(const oObjectId &oid, const d_Binary *image, bool pinned, const d_Transaction *tx);
    // The same for a record's bytes, copied into an image made in one block
    // with its entry; the image, which stays the cache's. 4201 as addObject.
    d_Binary *addRecord(const oObjectId &oid, const char *bytes, unsigned long size, bool pinned,
                        const d_Transaction *tx);
    // The cached image with tx registered as a reader, or null when not
    // cached. An available entry becomes active. The image stays the cache's.
    d_Binary *requestObject(const oObjectId &oid, const d_Transaction *tx);
    void lockObject(const oObjectId &oid, const d_Transaction *tx);
    void updateObject(const oObjectId &oid, const d_Binary *image, const d_Transaction *tx);
    void releaseObject(const oObjectId &oid, const d_Transaction *tx);
    // Destroys the entry once tx's lock on it is released, whatever other
    // locks it still carries.
    void removeObject(const oObjectId &oid, const d_Transaction *tx);
    // An unlocked image written by a commit; kept when there is room.
    void addAvailableObject(const oObjectId &oid, const d_Binary *image, bool pinned, const d_Transaction *tx);
    // Never fails: without memory to spare, an entry that would become
    // available is forgotten instead.
    void releaseObjectsOfTransaction(const d_Transaction *tx);
    // Destroys every entry of the database, locked or not.
    void releaseObjectsOfDatabase(unsigned short database, const d_Transaction *tx);

    void setSize(unsigned long newSize);
    unsigned long getSize() const { return size; }
    void setCachePolicy(cachePolicies value) { policy = value; }
    cachePolicies getCachePolicy() const { return policy; }

    unsigned long getActiveCount() const { return activeCount; }
    unsigned long getPinnedCount() const { return pinnedCount; }
    unsigned long getUnpinnedCount() const { return unpinnedCount; }
    tables whereIs(const oObjectId &oid);
    // The item of an identifier in any table, or null; for inspection.
    const oCacheItem *findItem(const oObjectId &oid);

private:
    // Available entries are ordered, for eviction; active ones are found by
    // hashing, the lookup every load makes.
    using Table = std::map<oObjectId, oCacheItem *>;
    using ActiveTable = oFlatTable<oObjectId, oCacheItem *, oObjectIdHash>;

    oCacheItem *findActiveItem(const oObjectId &oid);
    bool assureSpace(bool pinned);
    bool releaseItem(const oObjectId &oid, oCacheItem *item, const d_Transaction *tx);
    void releaseInPlace(const d_Transaction *tx);
    void releaseAllLocks(const oObjectId &oid, oCacheItem *item, const d_Transaction *tx);
    void addAvailableItem(const oObjectId &oid, oCacheItem *item);
    // Moves an available entry into the active table, counts included.
    oCacheItem *activate(Table &table, unsigned long &count, Table::iterator found);
    void evictFirst(Table &table, unsigned long &count);
    static void destroyAll(Table &table, unsigned long &count);
    static void destroyOfDatabase(Table &table, unsigned long &count, unsigned short database);
    void destroyActiveOfDatabase(unsigned short database);

    Table pinnedItems;
    Table unpinnedItems;
    ActiveTable activeItems;
    cachePolicies policy;
    unsigned long size;
    unsigned long pinnedCount;
    unsigned long unpinnedCount;
    unsigned long activeCount;
    TALVOR_MUTEX(lock);
};

#endif
