#include "objects/d_Transaction.h"

#include <algorithm>
#include <atomic>

#include "core/d_Binary.h"
#include "core/d_Error.h"
#include "core/oMemoryManager.h"
#include "core/oSingleton.h"
#include "objects/d_Object.h"
#include "objects/d_Session.h"
#include "objects/oCacheManager.h"
#include "objects/oObjectArena.h"
#include "objects/oObjectManager.h"
#include "objects/oSessionManager.h"
#include "objects/oTransactionWriter.h"
#include "schema/oInterface.h"
#include "schema/oInterfaceManager.h"

namespace {
d_Session *activeSession() {
    oSessionManager *sessions = oSessionManager::getInstance();
    return sessions == nullptr ? nullptr : sessions->getActiveSession();
}

bool environmentStarted() {
    return oInterfaceManager::getInstance() != nullptr && oCacheManager::getInstance() != nullptr &&
           oObjectManager::getInstance() != nullptr && oSessionManager::getInstance() != nullptr;
}

// Keeps the first of several errors and drops the others.
void keepFirst(d_Error *&first, d_Error *error) {
    if (first == nullptr) {
        first = error;
    } else {
        delete error;
    }
}

// Settings are made by the program, never read from the environment. The
// change check is on in every build: a change dropped without a word is
// worse than the compare it costs at commit.
std::atomic<bool> &changeCheck() {
    static std::atomic<bool> on{true};
    return on;
}

}  // namespace

d_Transaction::d_Transaction()
    : heldCount(0),
      deferred(nullptr),
      status(CLOSED),
      constructing(nullptr),
      embeddedLeft(0),
      session(nullptr),
      arena(nullptr),
      readOnly(false) {}

d_Transaction::~d_Transaction() {
    if (status != CLOSED) {
        try {
            abort();
        } catch (d_Error *error) {
            delete error;
        }
    }
    delete deferred;
    if (arena != nullptr) arena->retire();
}

oObjectArena *d_Transaction::objectArena() {
    if (arena == nullptr) arena = oMemoryManager::create<oObjectArena>();
    return arena;
}

void d_Transaction::setChangeCheck(bool on) { changeCheck().store(on); }

bool d_Transaction::getChangeCheck() { return changeCheck().load(); }

d_Transaction *d_Transaction::current() {
    d_Session *own = activeSession();
    return own == nullptr ? nullptr : own->getCurrent();
}

void d_Transaction::begin() { begin(read_write); }

void d_Transaction::begin(access_t access) {
    if (!environmentStarted()) d_Error::raise(d_Error_NotInitialized);
    if (status != CLOSED) d_Error::raise(d_Error_TransactionOpen);
    d_Session *own = activeSession();
    if (own == nullptr) d_Error::raise(d_Error_SessionNotFound);
    own->addTransaction(this);
    session = own;
    status = OPEN;
    readOnly = access == read_only;
    constructing = nullptr;
    embeddedLeft = 0;
    try {
        // Another process's commit waits while any transaction of this one is open.
        oObjectManager::getInstance()->beginReading();
    } catch (d_Error *) {
        session = nullptr;
        status = CLOSED;
        own->removeTransaction(this);
        throw;
    }
}

void d_Transaction::checkWritable(const char *what) const {
    if (readOnly) d_Error::raise(d_Error_TransactionReadOnly, ": cannot ", what, " in a read-only transaction.");
}

// ---- the objects held ----

// An object of the transaction's arena finds its place through the number
// in its prefix, checked against the list: an address that is no held
// object's (one inside an object, or of an object let go of) finds another
// object there or none. The arena answers first whether the prefix may be
// read at all.
bool d_Transaction::slotOf(const void *obj, std::uint32_t &slot) const {
    if (arena != nullptr && arena->contains(obj)) {
        slot = oObjectArena::peekSlot(obj);
    } else if (const std::uint32_t *found = outside.find(obj)) {
        slot = *found;
    } else {
        return false;
    }
    return slot < objects.size() && objects[slot] == obj;
}

void d_Transaction::setSlot(d_Object *obj, std::uint32_t slot) {
    if (arena != nullptr && arena->contains(obj)) {
        oObjectArena::slotOf(obj) = slot;
    } else {
        outside.assign(obj, slot);
    }
}

// Enlisting takes no lookup: the object's number goes to its prefix.
void d_Transaction::enlist(d_Object *obj, const oObjectId *oid) {
    std::uint32_t slot;
    if (slotOf(obj, slot)) {
        if (oid != nullptr) index(slot, *oid);
        return;
    }
    slot = static_cast<std::uint32_t>(objects.size());
    places.push_back(Place{oObjectId{0, 0, 0, 0}, 0, false});
    try {
        objects.push_back(obj);
    } catch (...) {
        places.pop_back();
        throw;
    }
    try {
        setSlot(obj, slot);
    } catch (...) {
        objects.pop_back();
        places.pop_back();
        throw;
    }
    ++heldCount;
    if (oid == nullptr) return;
    Place &place = places[slot];
    place.indexed = true;
    place.key = *oid;
    byOid.assign(*oid, obj);
}

void d_Transaction::addObject(d_Object *obj) { enlist(obj, obj->is_new() ? nullptr : &obj->get_oid()); }

void d_Transaction::index(std::uint32_t slot, const oObjectId &oid) {
    Place &place = places[slot];
    d_Object *obj = objects[slot];
    if (place.indexed) {
        d_Object **old = byOid.find(place.key);
        if (old != nullptr && *old == obj) byOid.erase(place.key);
    }
    place.indexed = true;
    place.key = oid;
    byOid.assign(oid, obj);
}

void d_Transaction::identify(d_Object *obj) {
    std::uint32_t slot;
    if (slotOf(obj, slot)) index(slot, obj->get_oid());
}

bool d_Transaction::holds(const void *obj) const {
    std::uint32_t slot;
    return slotOf(obj, slot);
}

std::uint32_t d_Transaction::tagObject(const d_Object *obj) {
    // Process-wide, so that an address reused by an object of a later
    // transaction never carries the tag of the one a reference was taken from.
    static std::atomic<std::uint32_t> lastTag{0};
    std::uint32_t slot;
    if (!slotOf(obj, slot)) return 0;
    std::uint32_t &tag = places[slot].tag;
    while (tag == 0) tag = ++lastTag;
    return tag;
}

std::uint32_t d_Transaction::tagOf(const void *obj) const {
    std::uint32_t slot;
    return slotOf(obj, slot) ? places[slot].tag : 0;
}

std::vector<d_Object *> d_Transaction::heldObjects() const {
    std::vector<d_Object *> held;
    for (d_Object *obj : objects) {
        if (obj != nullptr) held.push_back(obj);
    }
    return held;
}

void d_Transaction::discardObject(d_Object *obj) {
    std::uint32_t slot;
    if (!slotOf(obj, slot)) return;
    objects[slot] = nullptr;
    const Place &place = places[slot];
    if (place.indexed) {
        d_Object **indexed = byOid.find(place.key);
        if (indexed != nullptr && *indexed == obj) byOid.erase(place.key);
    }
    outside.erase(obj);
    --heldCount;
    if (constructing == obj) forgetConstructing();
    if (objects.size() > 64 && heldCount < objects.size() / 2) compact();
}

// Closes the holes that removed objects left, keeping the order.
void d_Transaction::compact() {
    std::size_t kept = 0;
    for (std::size_t at = 0; at < objects.size(); ++at) {
        d_Object *obj = objects[at];
        if (obj == nullptr) continue;
        objects[kept] = obj;
        places[kept] = places[at];
        setSlot(obj, static_cast<std::uint32_t>(kept));
        ++kept;
    }
    objects.resize(kept);
    places.resize(kept);
}

void d_Transaction::reserveObject(d_Object *obj) {
    reserved.push_back(obj->get_oid());
    identify(obj);
}

void d_Transaction::forgetReservation(const oObjectId &oid) {
    for (auto at = reserved.begin(); at != reserved.end(); ++at) {
        if (*at == oid) {
            reserved.erase(at);
            return;
        }
    }
}

d_Object *d_Transaction::requestObject(const oObjectId &oid) {
    if (deleted.count(oid) != 0) {
        d_Error::raise(d_Error_RefInvalid, " (oid=", oid.toString(), ").");
    }
    d_Object *const *found = byOid.find(oid);
    return found == nullptr ? nullptr : *found;
}

void d_Transaction::setConstructing(d_Object *obj, unsigned long embedded) {
    constructing = obj;
    embeddedLeft = embedded;
}

void d_Transaction::countDownEmbedded() {
    if (embeddedLeft != 0) --embeddedLeft;
}

void d_Transaction::forgetConstructing() {
    constructing = nullptr;
    embeddedLeft = 0;
}

// A read-only transaction has no change to pass on to an owner, and no
// deletion that reaches the parts: it keeps no entry per part.
void d_Transaction::recordPart(const d_Object *part, d_Object *owner) {
    if (!readOnly) owners.assign(part, owner);
}

d_Object *d_Transaction::ownerOf(const d_Object *part) const {
    d_Object *const *owner = owners.find(part);
    return owner != nullptr && holds(*owner) ? *owner : nullptr;
}

// ---- deletion ----

namespace {
std::atomic<d_Transaction::DeleteHook> deleteHook{nullptr};
std::atomic<d_Transaction::OwnedRecordsHook> ownedRecordsHook{nullptr};
}  // namespace

void d_Transaction::deleteObject(const oObjectId &oid) {
    checkWritable("delete an object");
    d_Object *held = requestObject(oid);
    if (held != nullptr) {
        deleteObject(held);
        return;
    }
    lockForDeletion(oid, false);
}

void d_Transaction::deleteObject(d_Object *obj, bool withParts) {
    checkWritable("delete an object");
    if (withParts) obj->deleteOwnedRecords(obj->getInterface());
    oObjectId oid = obj->get_oid();
    d_Object::states state = obj->getState();
    discardObject(obj);
    // A reserved number that will never be confirmed goes back at once.
    if (state == d_Object::RESERVED) {
        forgetReservation(oid);
        oObjectManager::getInstance()->abortObject(&oid);
        runDeleteHook(oid);
        return;
    }
    // A new object that no execution has written leaves nothing behind.
    if (obj->is_new() && state == d_Object::NEW) return;
    lockForDeletion(oid, !obj->is_new());
}

// A stored object is deleted at commit. The transaction first reads its cache
// entry (a held loaded object already does), then locks it exclusively.
// An object not held has only its record to tell what it owns; the image
// stays the cache's and unchanged while the lock is taken.
void d_Transaction::lockForDeletion(const oObjectId &oid, bool held) {
    const d_Binary *record = held ? nullptr : oObjectManager::getInstance()->requestObject(oid, this);
    oCacheManager::getInstance()->lockObject(oid, this);
    deleted.insert(oid);
    runDeleteHook(oid);
    OwnedRecordsHook hook = ownedRecordsHook.load();
    if (record != nullptr && hook != nullptr) hook(this, oid, *record);
}

void d_Transaction::setDeleteHook(DeleteHook hook) { deleteHook.store(hook); }

void d_Transaction::setOwnedRecordsHook(OwnedRecordsHook hook) { ownedRecordsHook.store(hook); }

void d_Transaction::runDeleteHook(const oObjectId &oid) {
    DeleteHook hook = deleteHook.load();
    if (hook != nullptr) hook(oid);
}

void d_Transaction::deferFailure(d_Error *failure) { keepFirst(deferred, failure); }

void d_Transaction::raiseDeferred() {
    if (deferred == nullptr) return;
    d_Error *failure = deferred;
    deferred = nullptr;
    throw failure;
}

// ---- execution ----

bool d_Transaction::numberOrder(const std::pair<oObjectId, d_Object *> &a,
                                const std::pair<oObjectId, d_Object *> &b) {
    return a.first < b.first;
}

void d_Transaction::execute() { oTransactionWriter(*this).execute(); }

// References that learnt a number the rewind took back still point at their
// object; the number may be given to another object when the execution runs
// again, so the reference is matched by the pair.
bool d_Transaction::tookBack(const oObjectId &oid, const void *obj) const {
    auto found = std::lower_bound(takenBack.begin(), takenBack.end(), std::pair<oObjectId, d_Object *>(oid, nullptr),
                                  numberOrder);
    for (; found != takenBack.end() && found->first == oid; ++found) {
        if (found->second == obj) return true;
    }
    return false;
}

// A failure before the commit point leaves the transaction open as it was
// before the call; after the point the commit stands and the transaction
// closes whatever the cache does.
void d_Transaction::commit() {
    if (status != OPEN) return;
    status = COMMITTING;
    try {
        // A read-only transaction has nothing to write; only a change it
        // refused where it could not raise (a `delete`) fails its commit.
        if (readOnly) {
            raiseDeferred();
        } else {
            oTransactionWriter(*this).executeAtomically(false);
        }
    } catch (d_Error *cause) {
        status = OPEN;
        d_Error::raise(d_Error_TransactionCommit, d_Error::Owned(cause));
    } catch (...) {
        status = OPEN;  // the application's own exception, or no memory for the error
        throw;
    }
    if (!readOnly) oTransactionWriter(*this).refreshCacheAfterCommit();
    close();
}

void d_Transaction::checkpoint() {
    if (status != OPEN) return;
    if (readOnly) {
        raiseDeferred();
        return;
    }
    oTransactionWriter writer(*this);
    writer.executeAtomically(true);
    writer.refreshCacheAfterCheckpoint();
    for (d_Object *obj : objects) {
        if (obj != nullptr) obj->setState(d_Object::CLEAN);
    }
}

// ---- the end ----

void d_Transaction::abort() {
    status = ABORTING;
    d_Error *first = nullptr;
    for (oObjectId oid : reserved) {
        try {
            oObjectManager::getInstance()->abortObject(&oid);
        } catch (d_Error *error) {
            keepFirst(first, error);
        }
    }
    reserved.clear();
    dropErasedImages(first);
    try {
        close();
    } catch (d_Error *error) {
        delete first;
        throw error;
    }
    if (first != nullptr) throw first;
}

// Records a checkpoint deleted stay deleted: their images leave the cache, or
// a later object given the same number would be read as the deleted one.
void d_Transaction::dropErasedImages(d_Error *&first) {
    oCacheManager *cache = oCacheManager::getInstance();
    for (const oObjectId &oid : erased) {
        try {
            cache->removeObject(oid, this);
        } catch (d_Error *error) {
            keepFirst(first, error);
        }
    }
}

void d_Transaction::close() {
    if (oCacheManager *cache = oCacheManager::getInstance()) cache->releaseObjectsOfTransaction(this);
    std::vector<d_Object *> held;
    held.swap(objects);
    std::vector<Place>().swap(places);
    outside.clear();
    owners.clear();
    heldCount = 0;
    byOid.clear();
    for (d_Object *obj : held) {
        if (obj == nullptr) continue;
        obj->setTransaction(nullptr);
        d_Object::free(obj);
    }
    // Objects let go of earlier keep the arena until they are released.
    d_Object::endMemberSpace();
    if (arena != nullptr) {
        arena->retire();
        arena = nullptr;
    }
    reserved.clear();
    deleted.clear();
    erased.clear();
    std::vector<std::pair<oObjectId, d_Object *> >().swap(takenBack);
    forgetConstructing();
    leaveSession();
}

void d_Transaction::leaveSession() {
    if (oObjectManager *manager = oObjectManager::getInstance()) manager->endReading();
    d_Session *owner = session;
    session = nullptr;
    status = CLOSED;
    if (owner == nullptr) owner = activeSession();
    if (owner == nullptr) d_Error::raise(d_Error_SessionNotFound);
    owner->removeTransaction(this);
}
