#include "query/oQScan.h"

#include <cstdint>

#include "core/d_Error.h"
#include "objects/d_Object.h"
#include "objects/oObjectManager.h"
#include "schema/oInterfaceManager.h"
#include "storage/oRecordWalk.h"
#include "storage/oStorage.h"

#ifndef TALVOR_SINGLE_THREAD
oMutex oQScan::_lock;
#endif

namespace {

// The class the predicate's paths start with; null when it is not known, and
// for an empty predicate, which names no member.
const oInterface *scannedClass(const oQScan::Target &target, const char *predicate) {
    if (predicate == nullptr || predicate[0] == '\0') return nullptr;
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    return registry == nullptr ? nullptr : registry->searchInterface(target.domain, target.classId);
}

// Holds the object manager's lock, while the manager runs, for its scope:
// commits of other threads write the storages under that lock.
class StorageHold {
public:
#ifndef TALVOR_SINGLE_THREAD
    StorageHold() : held(nullptr) {
        oObjectManager *manager = oObjectManager::getInstance();
        if (manager != nullptr && manager->storageLock().acquire()) held = &manager->storageLock();
    }
    ~StorageHold() {
        if (held != nullptr) held->release();
    }
    StorageHold(const StorageHold &) = delete;
    StorageHold &operator=(const StorageHold &) = delete;

private:
    oMutex *held;
#endif
};

}  // namespace

oQScan::oQScan(const Target &target, const char *predicate)
    : target(target), predicate(target.domain, scannedClass(target, predicate), predicate) {}

void oQScan::run(const Sink &onMatch) {
    unsigned long ref = oInterfaceManager::getRefId(target.classId);
    // The object manager's lock first, as a commit takes it before a
    // trigger's query takes this one.
    [[maybe_unused]] StorageHold hold;
    TALVOR_LOCK(_lock);
    unsigned long count;
    target.storage->countRecords(ref, count);
    // Records are read where they lie in the mapping, and no place in it is
    // kept past a match: whatever the sink does to the storage cannot leave
    // the walk dangling.
    oRecordWalk walk(*target.storage, ref);
    for (unsigned long number = 0; advance(walk, number, count); ++number) {
        if (!onMatch(referenceTo(number))) return;
        walk.forget();
    }
}

bool oQScan::next(d_Ref_Any &found) {
    unsigned long ref = oInterfaceManager::getRefId(target.classId);
    [[maybe_unused]] StorageHold hold;
    TALVOR_LOCK(_lock);
    unsigned long count;
    target.storage->countRecords(ref, count);
    oRecordWalk walk(*target.storage, ref);
    if (!advance(walk, position, count)) return false;
    found = referenceTo(position++);
    return true;
}

// A pending shutdown is looked for every few thousand records rather than
// on each.
bool oQScan::advance(oRecordWalk &walk, unsigned long &number, unsigned long count) {
    for (; number < count; ++number) {
        if (number % oStorage::SHUTDOWN_STRIDE == 0) target.storage->checkForShutdown();
        unsigned long size;
        const char *record = walk.view(number, size);
        if (record != nullptr && accepts(number, record, size)) return true;
    }
    return false;
}

bool oQScan::accepts(unsigned long number, const char *record, unsigned long size) {
    const oQFilter &filter = predicate.getFilter();
    if (filter.isCompiled() && size >= filter.getNeeded()) return filter.matches(record);
    return predicate.isEmpty() || matches(number, record, size);
}

d_Ref_Any oQScan::referenceTo(unsigned long number) const {
    d_Ref_Any found;
    found.setOid(1, target.databaseId, target.classId, number);
    return found;
}

bool oQScan::matches(unsigned long number, const char *record, unsigned long size) {
    try {
        if (!predicate.read(target.storage, record, size)) return false;
    } catch (d_Error *cause) {
        // A record the predicate cannot read is reported, never taken for
        // one that does not match.
        d_Object::raiseUnloadable(oObjectId{1, target.databaseId, target.classId, static_cast<std::uint32_t>(number)},
                                  cause);
    }
    return predicate.holds(evaluator);
}

unsigned long oQScan::countEntries(oStorage *storage, unsigned short classId) {
    // The object manager's lock first, as a commit takes it before a
    // trigger's query takes this one.
    [[maybe_unused]] StorageHold hold;
    TALVOR_LOCK(_lock);
    unsigned long count;
    storage->countRecords(oInterfaceManager::getRefId(classId), count);
    return count;
}
