#include "objects/oCacheManager.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/d_Binary.h"
#include "core/d_Error.h"
#include "core/oMemoryManager.h"
#include "objects/oCacheItem.h"

namespace {
// The identifier's four fields, each as a signed int, right after the
// description: the same text on every target.
auto fieldsOf(const oObjectId &oid) {
    return [&oid](d_Error &error) {
        auto field = [&error](std::int32_t value) { error << static_cast<unsigned long>(static_cast<long>(value)); };
        field(oid.valid);
        error << ":";
        field(oid.database);
        error << ":";
        field(oid.classId);
        error << ":";
        field(static_cast<std::int32_t>(oid.record));
    };
}
}  // namespace

const unsigned long oCacheManager::DEFAULT_SIZE;

oCacheManager::oCacheManager()
    : policy(POLICY_NORMAL), size(DEFAULT_SIZE), pinnedCount(0), unpinnedCount(0), activeCount(0) {}

oCacheManager::~oCacheManager() {
    TALVOR_LOCK(lock);
    destroyAll(pinnedItems, pinnedCount);
    destroyAll(unpinnedItems, unpinnedCount);
    activeItems.forEach([](const oObjectId &, oCacheItem *item) { delete item; });
    activeItems.clear();
    activeCount = 0;
}

void oCacheManager::destroyAll(Table &table, unsigned long &count) {
    for (auto &entry : table) delete entry.second;
    table.clear();
    count = 0;
}

oCacheItem *oCacheManager::findActiveItem(const oObjectId &oid) {
    oCacheItem **found = activeItems.find(oid);
    if (found == nullptr) d_Error::raise(d_Error_CacheNotFound, fieldsOf(oid));
    return *found;
}

void oCacheManager::addObject(const oObjectId &oid, const d_Binary *image, bool pinned, const d_Transaction *tx) {
    TALVOR_LOCK(lock);
    std::unique_ptr<const d_Binary> owned(image);
    if (activeItems.contains(oid)) d_Error::raise(d_Error_CacheInsert, fieldsOf(oid));
    std::unique_ptr<oCacheItem> item(oMemoryManager::create<oCacheItem>(owned.get(), pinned, tx));
    owned.release();
    activeItems.insert(oid, item.get());
    item.release();
    ++activeCount;
}

d_Binary *oCacheManager::addRecord(const oObjectId &oid, const char *bytes, unsigned long size, bool pinned,
                                   const d_Transaction *tx) {
    TALVOR_LOCK(lock);
    if (activeItems.contains(oid)) d_Error::raise(d_Error_CacheInsert, fieldsOf(oid));
    std::unique_ptr<oCacheItem> item(oCacheItem::createWithRecord(bytes, size, pinned, tx));
    activeItems.insert(oid, item.get());
    ++activeCount;
    return const_cast<d_Binary *>(item.release()->getImage());
}

oCacheItem *oCacheManager::activate(Table &table, unsigned long &count, Table::iterator found) {
    oCacheItem *item = found->second;
    if (!activeItems.insert(found->first, item).second) d_Error::raise(d_Error_CacheInsert, fieldsOf(found->first));
    table.erase(found);
    ++activeCount;
    --count;
    return item;
}

d_Binary *oCacheManager::requestObject(const oObjectId &oid, const d_Transaction *tx) {
    TALVOR_LOCK(lock);
    if (oCacheItem **active = activeItems.find(oid)) return (*active)->requestObject(tx);
    auto unpinned = unpinnedItems.find(oid);
    if (unpinned != unpinnedItems.end()) return activate(unpinnedItems, unpinnedCount, unpinned)->requestObject(tx);
    auto pinned = pinnedItems.find(oid);
    if (pinned != pinnedItems.end()) return activate(pinnedItems, pinnedCount, pinned)->requestObject(tx);
    return nullptr;
}

#ifndef TALVOR_SINGLE_THREAD

void oCacheManager::lockObject(const oObjectId &oid, const d_Transaction *tx) {
    TALVOR_LOCK(lock);
    findActiveItem(oid)->exclusiveLock(tx);
}

void oCacheManager::updateObject(const oObjectId &oid, const d_Binary *image, const d_Transaction *tx) {
    TALVOR_LOCK(lock);
    std::unique_ptr<const d_Binary> owned(image);
    oCacheItem *item = findActiveItem(oid);
    item->updateObject(owned.get(), tx);
    owned.release();
}

void oCacheManager::removeObject(const oObjectId &oid, const d_Transaction *tx) {
    TALVOR_LOCK(lock);
    oCacheItem *item = findActiveItem(oid);
    if (!item->releaseObject(tx)) d_Error::raise(d_Error_CacheNotOwner, fieldsOf(oid));
    activeItems.erase(oid);
    --activeCount;
    delete item;
}

#else

// Without locks nothing keeps an entry active for the transaction that uses
// it: another transaction's end may have made it available or evicted it.
// A modified image is kept wherever its entry is, a deleted object's entry
// goes wherever it is, and taking a lock never fails.
void oCacheManager::lockObject(const oObjectId &, const d_Transaction *) {}

void oCacheManager::updateObject(const oObjectId &oid, const d_Binary *image, const d_Transaction *tx) {
    TALVOR_LOCK(lock);
    oCacheItem **active = activeItems.find(oid);
    if (active == nullptr) {
        addAvailableObject(oid, image, false, tx);
        return;
    }
    std::unique_ptr<const d_Binary> owned(image);
    (*active)->updateObject(owned.get(), tx);
    owned.release();
}

void oCacheManager::removeObject(const oObjectId &oid, const d_Transaction *) {
    TALVOR_LOCK(lock);
    if (oCacheItem **active = activeItems.find(oid)) {
        delete *active;
        activeItems.erase(oid);
        --activeCount;
    }
    for (auto table : {std::make_pair(&pinnedItems, &pinnedCount), std::make_pair(&unpinnedItems, &unpinnedCount)}) {
        auto found = table.first->find(oid);
        if (found == table.first->end()) continue;
        delete found->second;
        table.first->erase(found);
        --*table.second;
    }
}

#endif

void oCacheManager::releaseObject(const oObjectId &oid, const d_Transaction *tx) {
    TALVOR_LOCK(lock);
    if (!releaseItem(oid, findActiveItem(oid), tx)) d_Error::raise(d_Error_CacheNotOwner, fieldsOf(oid));
}

void oCacheManager::addAvailableObject(const oObjectId &oid, const d_Binary *image, bool pinned,
                                       const d_Transaction *) {
    TALVOR_LOCK(lock);
    std::unique_ptr<const d_Binary> owned(image);
    // An image that would find no room and replaces nothing is dropped
    // without an entry made for it: most of a large commit's.
    if (!pinned && pinnedCount + unpinnedCount >= size && !activeItems.contains(oid) &&
        unpinnedItems.count(oid) == 0 && pinnedItems.count(oid) == 0)
        return;
    std::unique_ptr<oCacheItem> item(oMemoryManager::create<oCacheItem>(owned.get(), pinned, nullptr));
    owned.release();
    addAvailableItem(oid, item.release());
}

void oCacheManager::releaseObjectsOfTransaction(const d_Transaction *tx) {
    TALVOR_LOCK(lock);
    // In the order of the identifiers, so that when the available tables
    // fill up, the same entries are kept whatever the hashing did. Releasing
    // one entry touches no other active entry, so the list stays valid.
    std::vector<std::pair<oObjectId, oCacheItem *> > entries;
    try {
        entries.reserve(activeItems.size());
    } catch (const std::bad_alloc &) {
        releaseInPlace(tx);
        return;
    }
    activeItems.forEach([&entries](const oObjectId &oid, oCacheItem *item) { entries.emplace_back(oid, item); });
    std::sort(entries.begin(), entries.end(),
              [](const std::pair<oObjectId, oCacheItem *> &a, const std::pair<oObjectId, oCacheItem *> &b) {
                  return a.first < b.first;
              });
    for (const auto &entry : entries) releaseAllLocks(entry.first, entry.second, tx);
}

// Without room for the ordered list, the locks are dropped where the entries
// lie, then the entries left available move out one at a time: slower, but
// a commit's end never fails for want of memory.
void oCacheManager::releaseInPlace(const d_Transaction *tx) {
    activeItems.forEach([tx](const oObjectId &, oCacheItem *item) {
        while (item->releaseObject(tx) && !item->isAvailable()) {
        }
    });
    for (;;) {
        const oObjectId *freed = nullptr;
        oCacheItem *item = nullptr;
        activeItems.forEach([&freed, &item](const oObjectId &oid, oCacheItem *each) {
            if (freed == nullptr && each->isAvailable()) {
                freed = &oid;
                item = each;
            }
        });
        if (freed == nullptr) return;
        oObjectId key = *freed;  // the slot that holds it is cleared by the erase
        activeItems.erase(key);
        --activeCount;
        addAvailableItem(key, item);
    }
}

// Drops every lock tx has on the entry; once none is left, the entry moves
// to the available tables (or is destroyed when they are full).
void oCacheManager::releaseAllLocks(const oObjectId &oid, oCacheItem *item, const d_Transaction *tx) {
    while (item->releaseObject(tx)) {
        if (!item->isAvailable()) continue;
        activeItems.erase(oid);
        --activeCount;
        addAvailableItem(oid, item);
        return;
    }
}

void oCacheManager::destroyOfDatabase(Table &table, unsigned long &count, unsigned short database) {
    for (auto entry = table.begin(); entry != table.end();) {
        if (entry->first.database != database) {
            ++entry;
            continue;
        }
        delete entry->second;
        entry = table.erase(entry);
        --count;
    }
}

void oCacheManager::destroyActiveOfDatabase(unsigned short database) {
    std::vector<oObjectId> doomed;
    activeItems.forEach([&](const oObjectId &oid, oCacheItem *item) {
        if (oid.database != database) return;
        delete item;
        doomed.push_back(oid);
    });
    for (const oObjectId &oid : doomed) activeItems.erase(oid);
    activeCount -= doomed.size();
}

void oCacheManager::releaseObjectsOfDatabase(unsigned short database, const d_Transaction *) {
    TALVOR_LOCK(lock);
    destroyActiveOfDatabase(database);
    destroyOfDatabase(pinnedItems, pinnedCount, database);
    destroyOfDatabase(unpinnedItems, unpinnedCount, database);
}

void oCacheManager::setSize(unsigned long newSize) {
    TALVOR_LOCK(lock);
    size = newSize;
    while (pinnedCount + unpinnedCount > size) {
        if (unpinnedCount != 0) {
            evictFirst(unpinnedItems, unpinnedCount);
        } else {
            evictFirst(pinnedItems, pinnedCount);
        }
    }
}

void oCacheManager::evictFirst(Table &table, unsigned long &count) {
    auto first = table.begin();
    delete first->second;
    table.erase(first);
    --count;
}

bool oCacheManager::assureSpace(bool pinned) {
    if (pinnedCount + unpinnedCount < size) return true;
    if (!pinned) return false;
    if (unpinnedCount != 0) {
        evictFirst(unpinnedItems, unpinnedCount);
    } else if (pinnedCount != 0) {
        evictFirst(pinnedItems, pinnedCount);
    }
    return true;
}

bool oCacheManager::releaseItem(const oObjectId &oid, oCacheItem *item, const d_Transaction *tx) {
    if (!item->releaseObject(tx)) return false;
    if (item->isAvailable()) {
        // The identifier is copied: the entry that holds `oid` goes away.
        oObjectId key = oid;
        activeItems.erase(key);
        --activeCount;
        addAvailableItem(key, item);
    }
    return true;
}

// An identifier is kept in one table only. A commit may write an identifier
// that is cached already (a new object that a checkpoint stored and another
// transaction then read): the newer image replaces the kept one.
void oCacheManager::addAvailableItem(const oObjectId &oid, oCacheItem *item) {
    std::unique_ptr<oCacheItem> owned(item);
    if (oCacheItem **active = activeItems.find(oid)) {
        (*active)->replaceImage(item->takeImage());
        return;
    }
    Table &table = item->isPinned() ? pinnedItems : unpinnedItems;
    unsigned long &count = item->isPinned() ? pinnedCount : unpinnedCount;
    Table &other = item->isPinned() ? unpinnedItems : pinnedItems;
    unsigned long &otherCount = item->isPinned() ? unpinnedCount : pinnedCount;
    auto kept = table.find(oid);
    if (kept != table.end()) {
        delete kept->second;
        kept->second = owned.release();
        return;
    }
    auto elsewhere = other.find(oid);
    if (elsewhere != other.end()) {
        delete elsewhere->second;
        other.erase(elsewhere);
        --otherCount;
    }
    if (!assureSpace(item->isPinned())) return;
    try {
        table.emplace(oid, item);
    } catch (const std::bad_alloc &) {
        return;  // no room for the entry: the image is read again when needed
    }
    owned.release();
    ++count;
}

oCacheManager::tables oCacheManager::whereIs(const oObjectId &oid) {
    TALVOR_LOCK(lock);
    if (activeItems.contains(oid)) return TABLE_ACTIVE;
    if (pinnedItems.count(oid) != 0) return TABLE_PINNED;
    if (unpinnedItems.count(oid) != 0) return TABLE_UNPINNED;
    return TABLE_NONE;
}

const oCacheItem *oCacheManager::findItem(const oObjectId &oid) {
    TALVOR_LOCK(lock);
    if (oCacheItem **active = activeItems.find(oid)) return *active;
    for (Table *table : {&pinnedItems, &unpinnedItems}) {
        auto found = table->find(oid);
        if (found != table->end()) return found->second;
    }
    return nullptr;
}
