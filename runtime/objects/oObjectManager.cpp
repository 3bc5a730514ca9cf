#include "objects/oObjectManager.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/d_Binary.h"
#include "core/d_Error.h"
#include "core/oMemoryManager.h"
#include "core/oPath.h"
#include "objects/d_Object.h"
#include "objects/d_Transaction.h"
#include "objects/oCacheManager.h"
#include "schema/oDomain.h"
#include "schema/oInterface.h"
#include "schema/oInterfaceManager.h"
#include "schema/oStreamable.h"
#include "storage/oStorage.h"

namespace {
// Runs operation; any error it raises becomes the detail of a new error of
// `kind`, which describe(error) completes. Commits run this for every object
// they write, so nothing of the message is made unless there is a failure.
template <class Operation, class Describe>
auto rethrowAs(long kind, Describe describe, Operation operation) -> decltype(operation()) {
    try {
        return operation();
    } catch (d_Error *caught) {
        d_Error::raise(kind, d_Error::Owned(caught), describe);
    }
}

// Describes the object as its identifier is now, whatever the operation
// changes in it.
auto naming(const oObjectId &oid) {
    return [oid](d_Error &error) { error << d_String(" (oid=") + oid.toString() + ")."; };
}

void describeNothing(d_Error &) {}

unsigned long refOf(const oObjectId &oid) { return oInterfaceManager::getRefId(oid.classId); }

// Domains taken out of the registry while a transaction still held objects
// of their classes: those objects keep pointing at them, so they live on
// (without a storage: any use of those objects then finds none, 4107).
void retire(oDomain *domain) {
    static std::vector<std::unique_ptr<oDomain> > retired;
    retired.emplace_back(domain);
}

bool heldByCurrentTransaction(const oDomain *domain) {
    d_Transaction *tx = d_Transaction::current();
    if (tx == nullptr) return false;
    for (d_Object *obj : tx->heldObjects()) {
        if (obj != nullptr && obj->getInterface() != nullptr && obj->getInterface()->getDomain() == domain)
            return true;
    }
    return false;
}

// The path with its directory resolved to an absolute one without links, so
// that two spellings of one database compare equal; as given when the
// directory does not exist.
std::string canonical(const d_String &path) {
    d_String dir;
    d_String name;
    oPath::split(path, dir, name);
    char resolved[PATH_MAX];
    if (realpath(dir.empty() ? "." : dir.c_str(), resolved) == nullptr) return path.c_str();
    return std::string(resolved) + "/" + name.c_str();
}
}  // namespace

const unsigned long oObjectManager::MAX_DATABASES;

oObjectManager::oObjectManager() : storages(64, -1), commitStep(NO_COMMIT) {}

// ---- commits ----

oObjectManager::Commit::Commit(oObjectManager &manager)
    : manager(manager),
#ifndef TALVOR_SINGLE_THREAD
      guard(manager.lock),
#endif
      outermost(manager.commitStep == NO_COMMIT) {
    if (!outermost) return;
    manager.committed.clear();
    manager.commitStep = WRITING;
}

oObjectManager::Commit::~Commit() {
    if (!outermost) return;
    if (manager.commitStep == WRITING) manager.rollbackCommit();
    manager.commitStep = NO_COMMIT;
    manager.committed.clear();
}

void oObjectManager::Commit::complete() {
    if (outermost) manager.completeCommit();
}

oStorage *oObjectManager::joinCommit(oStorage *storage) {
    if (commitStep != WRITING || storage->changing()) return storage;
    committed.push_back(storage);
    storage->beginChanges();
    return storage;
}

void oObjectManager::dropFromCommit(oStorage *storage) {
    for (auto at = committed.begin(); at != committed.end(); ++at) {
        if (*at != storage) continue;
        committed.erase(at);
        return;
    }
}

// Each step is taken in every storage before the next in any: every journal
// saved and durable (nothing is written in place yet), every file written and
// synced (the journals still undo it), every journal cleared. With one
// storage changed, clearing its journal is the commit point. With several,
// their super-journal is made durable before any journal is complete and
// names it, and clearing the super-journal is the one commit point: the
// journals cleared after it are stale whatever happens to them.
void oObjectManager::completeCommit() {
    if (commitStep != WRITING) d_Error::raise(d_Error_TransactionCommit, " (a commit completed twice).");
    if (std::count_if(committed.begin(), committed.end(), [](oStorage *s) { return s->hasChanges(); }) > 1) {
        std::vector<d_String> members;
        for (oStorage *storage : committed)
            if (storage->hasChanges()) members.push_back(storage->journalPath());
        superJournal.create(members);
    }
    const oSuperJournal *super = superJournal.isOpen() ? &superJournal : nullptr;
    for (oStorage *storage : committed) storage->prepareChanges(super);
    for (oStorage *storage : committed) storage->applyChanges();
    if (super != nullptr) superJournal.commit();
    for (oStorage *storage : committed) storage->finishChanges();
    superJournal.remove();
    commitStep = COMPLETED;
}

// A storage whose files cannot be put back keeps its journal, which the next
// open plays back; the others are rolled back all the same. The super-journal
// stays while such a journal needs it.
void oObjectManager::rollbackCommit() {
    superJournal.reinstate();
    bool allBack = true;
    for (oStorage *storage : committed) {
        try {
            storage->rollbackChanges();
        } catch (d_Error *ignored) {
            delete ignored;
            allBack = false;
        }
    }
    if (allBack)
        superJournal.remove();
    else
        superJournal.keep();
}

oObjectManager::~oObjectManager() {
    TALVOR_LOCK(lock);
    storages.deleteAll();
}

unsigned char oObjectManager::addStorage(oStorage *storage) {
    TALVOR_LOCK(lock);
    for (unsigned long id = 0; id < MAX_DATABASES; ++id) {
        if (findStorage(static_cast<unsigned char>(id)) != nullptr) continue;
        oMemoryManager::require(storages.insert_i(storage, storages.getCount()));
        storage->setId(static_cast<unsigned char>(id));
        // Nothing is read from it yet: the hold takes effect with its lock file.
        if (readers != 0) storage->holdForReading();
        return static_cast<unsigned char>(id);
    }
    d_Error::raise(d_Error_DatabaseOpenFailed, " (no free database id for ", storage->getName(), ").");
}

void oObjectManager::closeStorage(oStorage *storage) {
    TALVOR_LOCK(lock);
    if (!storages.remove(storage)) return;
    dropFromCommit(storage);
    dropHandles(storage);
    if (oCacheManager *cache = oCacheManager::getInstance()) {
        cache->releaseObjectsOfDatabase(static_cast<unsigned short>(storage->getId()), nullptr);
    }
    delete storage;
}

oStorage *oObjectManager::findStorage(unsigned char id) const {
    for (unsigned long i = 0; i < storages.getCount(); ++i) {
        if (storages[i]->getId() == id) return storages[i];
    }
    return nullptr;
}

oStorage *oObjectManager::getStorage(unsigned char id) {
    TALVOR_LOCK(lock);
    return findStorage(id);
}

oStorage *oObjectManager::getStorage(const d_String &path) {
    TALVOR_LOCK(lock);
    return findStorage(path);
}

oStorage *oObjectManager::storageOf(const oObjectId &oid) const {
    oStorage *storage = findStorage(oid.database);
    if (storage != nullptr) return storage;
    d_Error::raise(d_Error_StorageNotFound, " id=", static_cast<unsigned long>(oid.database));
}

// Through the class's domain; System classes have no storage of their own and
// are found by the identifier's database id.
oStorage *oObjectManager::storageOf(const d_Object *obj) const {
    oInterface *iface = obj->getInterface();
    oDomain *domain = iface == nullptr ? nullptr : iface->getDomain();
    oStorage *storage = domain == nullptr ? nullptr : domain->getStorage();
    return storage != nullptr ? storage : storageOf(obj->get_oid());
}

namespace {
// The buffer this thread streams records into. It keeps its room from one
// record to the next (up to a limit), so that the image each record leaves
// behind is allocated once at its exact size.
struct StreamBuffer {
    static const unsigned long KEPT_ROOM = 64 * 1024;
    std::unique_ptr<d_Binary> bytes;
    bool busy = false;
};
thread_local StreamBuffer streamBuffer;

// Takes the thread's buffer for one record; a record streamed while another
// is (never expected) gets a buffer of its own.
class StreamBufferUse {
public:
    StreamBufferUse() : shared(!streamBuffer.busy) {
        if (!shared) {
            own.reset(oMemoryManager::create<d_Binary>());
            return;
        }
        if (streamBuffer.bytes == nullptr) streamBuffer.bytes.reset(oMemoryManager::create<d_Binary>());
        streamBuffer.busy = true;
        streamBuffer.bytes->clear();
    }
    ~StreamBufferUse() {
        if (!shared) return;
        streamBuffer.busy = false;
        if (streamBuffer.bytes->getCapacity() > StreamBuffer::KEPT_ROOM) streamBuffer.bytes.reset();
    }
    StreamBufferUse(const StreamBufferUse &) = delete;
    StreamBufferUse &operator=(const StreamBufferUse &) = delete;
    d_Binary &bytes() { return shared ? *streamBuffer.bytes : *own; }

private:
    bool shared;
    std::unique_ptr<d_Binary> own;
};
}  // namespace

d_Binary *oObjectManager::streamObject(d_Object *obj, oStorage *storage) const {
    StreamBufferUse buffer;
    {
        oStreamable::DatabaseScope scope(static_cast<unsigned char>(storage->getId()));
        if (!obj->toStream(buffer.bytes(), nullptr)) {
            oInterface *iface = obj->getInterface();
            d_Error::raise(d_Error_DatabaseClassMismatch,
                           " (class=", iface != nullptr ? iface->getName() : d_String(""), ").");
        }
    }
    return d_Binary::createCopy(buffer.bytes().data(), buffer.bytes().getLength());
}

void oObjectManager::reserveObject(d_Object *obj) {
    TALVOR_LOCK(lock);
    rethrowAs(d_Error_ObjectReserve, naming(obj->get_oid()), [&] {
        unsigned long number = 0;
        joinCommit(storageOf(obj))->reservePos(refOf(obj->get_oid()), number);
        obj->get_oid().record = static_cast<std::uint32_t>(number);
    });
}

d_Binary *oObjectManager::newObject(d_Object *obj) {
    TALVOR_LOCK(lock);
    return rethrowAs(d_Error_ObjectCreate, naming(obj->get_oid()), [&] {
        oStorage *storage = joinCommit(storageOf(obj));
        std::unique_ptr<d_Binary> record(streamObject(obj, storage));
        unsigned long number = 0;
        storage->addRecord(refOf(obj->get_oid()), number, *record);
        obj->get_oid().record = static_cast<std::uint32_t>(number);
        obj->setState(d_Object::STORED);
        return record.release();
    });
}

d_Binary *oObjectManager::confirmObject(d_Object *obj) {
    TALVOR_LOCK(lock);
    return rethrowAs(d_Error_ObjectConfirm, describeNothing, [&] {
        oStorage *storage = joinCommit(storageOf(obj));
        std::unique_ptr<d_Binary> record(streamObject(obj, storage));
        storage->confirmPos(refOf(obj->get_oid()), obj->get_oid().record, *record);
        return record.release();
    });
}

d_Binary *oObjectManager::updateObject(d_Object *obj) {
    TALVOR_LOCK(lock);
    return rethrowAs(d_Error_ObjectModify, describeNothing, [&] {
        oStorage *storage = joinCommit(storageOf(obj));
        std::unique_ptr<d_Binary> record(streamObject(obj, storage));
        storage->setRecord(refOf(obj->get_oid()), obj->get_oid().record, *record);
        return record.release();
    });
}

d_Binary *oObjectManager::recordOf(d_Object *obj) {
    TALVOR_LOCK(lock);
    return streamObject(obj, storageOf(obj));
}

void oObjectManager::deleteObject(const oObjectId &oid) {
    TALVOR_LOCK(lock);
    rethrowAs(d_Error_ObjectDelete, describeNothing,
              [&] { joinCommit(storageOf(oid))->delRecord(refOf(oid), oid.record); });
}

void oObjectManager::abortObject(oObjectId *oid) {
    TALVOR_LOCK(lock);
    joinCommit(storageOf(*oid))->abortPos(refOf(*oid), oid->record);
}

d_Binary *oObjectManager::loadObject(const oObjectId &oid, d_Transaction *tx) {
    return rethrowAs(d_Error_ObjectLoad, naming(oid), [&] {
        // The image takes just the record's bytes, in one block with its cache
        // entry: it stays in memory for as long as the transaction holds the object.
        oStorage *storage = storageOf(oid);
        storage->checkForShutdown();
        unsigned long size;
        const char *bytes = storage->viewRecord(refOf(oid), oid.record, size);
        return oCacheManager::getInstance()->addRecord(oid, bytes, size, false,
                                                       tx != nullptr ? tx : d_Transaction::current());
    });
}

d_Binary *oObjectManager::requestObject(const oObjectId &oid, d_Transaction *tx) {
    TALVOR_LOCK(lock);
    d_Binary *image = oCacheManager::getInstance()->requestObject(oid, tx);
    return image != nullptr ? image : loadObject(oid, tx);
}

// ---- reading beside other processes ----

void oObjectManager::beginReading() {
    TALVOR_LOCK(lock);
    if (readers++ != 0) return;
    unsigned long held = 0;
    try {
        for (; held < storages.getCount(); ++held) {
            if (storages[held]->holdForReading()) releaseImages(storages[held], nullptr);
        }
    } catch (d_Error *) {
        while (held > 0) storages[--held]->releaseReading();
        --readers;
        throw;
    }
}

void oObjectManager::endReading() {
    TALVOR_LOCK(lock);
    if (readers == 0 || --readers != 0) return;
    for (unsigned long i = 0; i < storages.getCount(); ++i) storages[i]->releaseReading();
}

void oObjectManager::holdStorage(oStorage *storage) {
    TALVOR_LOCK(lock);
    if (isListed(storage) && storage->holdForReading()) releaseImages(storage, nullptr);
}

void oObjectManager::releaseStorage(oStorage *storage) {
    TALVOR_LOCK(lock);
    if (isListed(storage)) storage->releaseReading();
}

// ---- the list of open storages ----

oStorage *oObjectManager::findStorage(const d_String &path) const {
    const std::string wanted = canonical(path);
    for (unsigned long i = 0; i < storages.getCount(); ++i) {
        if (storages[i]->getName() == path || canonical(storages[i]->getName()) == wanted) return storages[i];
    }
    return nullptr;
}

bool oObjectManager::isListed(const oStorage *storage) const {
    for (unsigned long i = 0; i < storages.getCount(); ++i) {
        if (storages[i] == storage) return true;
    }
    return false;
}

// Out of the list and destroyed, after the handles let go of it.
void oObjectManager::forgetStorage(oStorage *storage) {
    for (unsigned long i = 0; i < storages.getCount(); ++i) {
        if (storages[i] == storage) storages.remove(i);
    }
    dropFromCommit(storage);
    dropHandles(storage);
    delete storage;
}

void oObjectManager::releaseImages(oStorage *storage, d_Transaction *tx) {
    if (oCacheManager *cache = oCacheManager::getInstance()) {
        cache->releaseObjectsOfDatabase(static_cast<unsigned short>(storage->getId()), tx);
    }
}

void oObjectManager::discardStorage(oStorage *storage, d_Transaction *tx) {
    TALVOR_LOCK(lock);
    if (isListed(storage)) releaseImages(storage, tx);
    forgetStorage(storage);
}

// ---- database handles ----

void oObjectManager::addHandle(const d_Database *database, oStorage *storage) {
    TALVOR_LOCK(lock);
    handles.emplace_back(database, storage);
}

void oObjectManager::removeHandle(const d_Database *database) {
    TALVOR_LOCK(lock);
    for (auto at = handles.begin(); at != handles.end(); ++at) {
        if (at->first != database) continue;
        handles.erase(at);
        return;
    }
}

void oObjectManager::dropHandles(const oStorage *storage) {
    for (auto at = handles.begin(); at != handles.end();) {
        at = at->second == storage ? handles.erase(at) : at + 1;
    }
}

oStorage *oObjectManager::getStorage(const d_Database *database) {
    TALVOR_LOCK(lock);
    for (const auto &handle : handles) {
        if (database != nullptr && handle.first == database) return handle.second;
    }
    return nullptr;
}

d_Database *oObjectManager::firstHandle(const oStorage *storage) const {
    for (const auto &handle : handles) {
        // Handles are only ever given back to the layer that added them.
        if (storage != nullptr && handle.second == storage) return const_cast<d_Database *>(handle.first);
    }
    return nullptr;
}

d_Database *oObjectManager::getDatabase(unsigned char id) {
    TALVOR_LOCK(lock);
    return firstHandle(findStorage(id));
}

d_Database *oObjectManager::handleOf(const oStorage *storage) {
    TALVOR_LOCK(lock);
    return firstHandle(storage);
}

void oObjectManager::closeDatabase(const d_Database *database) {
    TALVOR_LOCK(lock);
    oStorage *storage = getStorage(database);
    removeHandle(database);
    if (storage == nullptr || !isListed(storage) || storage->dropOpen() > 0) return;
    releaseImages(storage, d_Transaction::current());
    if (oInterfaceManager *registry = oInterfaceManager::getInstance()) {
        oDomain *domain = registry->detachDomain(storage->getName().c_str());
        if (domain != nullptr) {
            domain->setStorage(nullptr);
            if (heldByCurrentTransaction(domain)) {
                retire(domain);
            } else {
                delete domain;
            }
        }
    }
    forgetStorage(storage);
}
