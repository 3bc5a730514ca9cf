#include "objects/d_Object.h"

#include <cstring>
#include <memory>

#include "core/d_Binary.h"
#include "core/d_Error.h"
#include "objects/d_Transaction.h"
#include "objects/oCacheManager.h"
#include "objects/oObjectArena.h"
#include "objects/oObjectManager.h"
#include "schema/oClass.h"
#include "schema/oCompiledClasses.h"
#include "schema/oDomain.h"
#include "schema/oInterface.h"
#include "schema/oInterfaceManager.h"
#include "schema/oStreamable.h"
#include "storage/oStorage.h"

struct d_Object::Setup {
    void *address;
    std::uint8_t state;
    d_Transaction *transaction;
    oInterface *interface;
    oObjectId oid;
};

namespace {
// The setup of the object this thread allocated last and has not yet
// constructed. Its d_Object constructor, run right after, takes it.
thread_local struct Pending {
    bool set = false;
    void *address = nullptr;
    std::uint8_t state = 0;
    d_Transaction *transaction = nullptr;
    oInterface *interface = nullptr;
    oObjectId oid{0, 0, 0, 0};
} pending;

// Embedded members that are persistent objects themselves, inherited ones
// included: only their constructors count down the owner's construction.
unsigned long embeddedObjects(const oInterface *iface) {
    unsigned long count = 0;
    const oArray<oInterface *> &bases = iface->getBases();
    for (unsigned long i = 0; i < bases.getCount(); ++i) count += embeddedObjects(bases[i]);
    const oArray<oMember *> &members = iface->getMembers();
    for (unsigned long i = 0; i < members.getCount(); ++i) {
        const oInterface *embedded = members[i]->getEmbeddedInterface();
        if (members[i]->getType() != oMember::tObject || embedded == nullptr) continue;
        if (embedded->get_kind() == 1 && static_cast<const oClass *>(embedded)->is_persistent_object()) ++count;
    }
    return count;
}

// Reading or writing members at the offsets of another layout would corrupt
// memory: the compiled class must be the one the database describes, member
// by member where the program carries its compiled descriptions, and at the
// least of the size the description gives it.
void checkLayout(size_t size, const oInterface *iface) {
    oCompiledClasses::check(*iface);
    if (size == iface->getEmbeddedSize()) return;
    d_Error::raise(d_Error_DatabaseClassMismatch, [&](d_Error &error) {
        error << " (class=" << iface->getName() << "): objects of the compiled class take "
              << static_cast<unsigned long>(size) << " bytes, the database's description gives "
              << iface->getEmbeddedSize()
              << ". The class or one of its bases changed since the database was created.";
    });
}

// The class a stored object's identifier names, found through its database.
oInterface *storedClassOf(const oObjectId &oid) {
    oObjectManager *manager = oObjectManager::getInstance();
    oStorage *storage = manager == nullptr ? nullptr : manager->getStorage(oid.database);
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    if (storage == nullptr || registry == nullptr) {
        d_Error::raise(d_Error_StorageNotFound, " id=", static_cast<unsigned long>(oid.database),
                       oid.database == oStreamable::OTHER_DATABASE
                           ? " (a stored reference into another database, which records cannot name)"
                           : "");
    }
    oInterface *iface = registry->searchInterface(storage->getDomain(), oid.classId);
    if (iface == nullptr) {
        d_Error::raise(d_Error_DatabaseClassUndefined, " (class id=", static_cast<unsigned long>(oid.classId), ").");
    }
    return iface;
}
}  // namespace

// Zeroed, so that a member the class's constructor leaves unset (the
// generated constructors set none of the numbers) is stored as 0 instead of
// whatever the memory held before.
d_Object *d_Object::newObject(size_t size, d_Transaction *tx) {
    void *memory = oObjectArena::allocate(tx == nullptr ? nullptr : tx->objectArena(), size);
    std::memset(memory, 0, size);
    return static_cast<d_Object *>(memory);
}

d_Transaction *d_Object::assignTransaction(d_Object *p) {
    d_Transaction *tx = d_Transaction::current();
    if (tx != nullptr) return tx;
    oObjectArena::release(p);
    d_Error::raise(d_Error_TransactionNotOpen);
}

namespace {
void *takeFromArena(void *arena, unsigned long size) { return static_cast<oObjectArena *>(arena)->takeBytes(size); }

// The buffers of the members of an object (three strings of a customer,
// say) are cut from the arena the object lies in, at the room their bytes
// need: no block of their own to allocate and free. The space is cleared once
// an object rebuilt from its record is read (d_Ref_Any::adopt), when its
// construction failed, at the next allocation and at the transaction's end;
// a new object's members set right after its construction still take from
// it, later ones take blocks of their own.
void offerMemberSpace(d_Object *object, size_t size, oObjectArena *arena) {
    const char *start = reinterpret_cast<const char *>(object);
    d_Binary::MemberSpace space{start, start + size, &takeFromArena, arena};
    d_Binary::setMemberSpace(&space);
}
}  // namespace

void d_Object::endMemberSpace() { d_Binary::setMemberSpace(nullptr); }

// Allocates and binds to the current transaction (1019 without one): the
// object joins the transaction's list as the one under construction.
void *d_Object::allocate(size_t size, const Setup &setup) {
    endMemberSpace();
    d_Transaction *tx = d_Transaction::current();
    if (tx == nullptr) d_Error::raise(d_Error_TransactionNotOpen);
    d_Object *p = newObject(size, tx);
    try {
        tx->enlist(p, setup.state == CLEAN ? &setup.oid : nullptr);
    } catch (...) {
        oObjectArena::release(p);
        throw;
    }
    tx->setConstructing(p, embeddedObjects(setup.interface));
    // Only an object that lies in the arena keeps it alive for its members.
    if (tx->objectArena()->contains(p)) offerMemberSpace(p, size, tx->objectArena());
    pending.set = true;
    pending.address = p;
    pending.state = setup.state;
    pending.transaction = tx;
    pending.interface = setup.interface;
    pending.oid = setup.oid;
    return p;
}

void *d_Object::operator new(size_t size, d_Database *db, const char *className) {
    if (className == nullptr) return nullptr;
    if (db == nullptr) return operator new(size);
    d_Transaction *tx = d_Transaction::current();
    if (tx == nullptr) d_Error::raise(d_Error_TransactionNotOpen);
    tx->checkWritable("create an object");
    oObjectManager *manager = oObjectManager::getInstance();
    oStorage *storage = manager == nullptr ? nullptr : manager->getStorage(db);
    oDomain *domain = storage == nullptr ? nullptr : storage->getDomain();
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    oInterface *iface =
        domain == nullptr || registry == nullptr ? nullptr : registry->searchInterface(domain, className);
    if (iface == nullptr) d_Error::raise(d_Error_DatabaseClassUndefined, " (class=", className, ").");
    checkLayout(size, iface);
    Setup setup{nullptr, NEW, nullptr, iface,
                oObjectId{1, static_cast<std::uint8_t>(storage->getId()), iface->getId(), 0}};
    return allocate(size, setup);
}

void *d_Object::operator new(size_t size) {
    d_Object *p = newObject(size, nullptr);
    pending.set = true;
    pending.address = p;
    pending.state = NEW;
    pending.transaction = nullptr;
    pending.interface = nullptr;
    pending.oid = oObjectId{0, 0, 0, 0};
    return p;
}

void d_Object::raiseUnloadable(const oObjectId &oid, d_Error *cause) {
    d_Error::raise(d_Error_ObjectLoad, d_Error::Owned(cause), d_String(" (oid=") + oid.toString() + ").");
}

oInterface *d_Object::storedClass(const oObjectId &oid) {
    try {
        return storedClassOf(oid);
    } catch (d_Error *cause) {
        raiseUnloadable(oid, cause);
    }
}

void *d_Object::operator new(size_t size, oObjectId &oid) {
    oInterface *iface = storedClass(oid);
    try {
        checkLayout(size, iface);
    } catch (d_Error *cause) {
        raiseUnloadable(oid, cause);
    }
    return allocate(size, Setup{nullptr, CLEAN, nullptr, iface, oid});
}

void d_Object::operator delete(void *p) { oObjectArena::release(p); }

// A constructor failed: the object never became usable, so it only leaves
// the transaction it was added to.
void d_Object::operator delete(void *p, d_Database *, const char *) {
    endMemberSpace();
    if (d_Transaction *tx = d_Transaction::current()) tx->discardObject(static_cast<d_Object *>(p));
    if (pending.address == p) pending.set = false;
    oObjectArena::release(p);
}

void d_Object::operator delete(void *p, oObjectId &) { operator delete(p, nullptr, nullptr); }

d_Object::d_Object() {
    applySetup();
    d_Transaction *tx = d_Transaction::current();
    transaction = tx;
    if (tx == nullptr) {
        oid.valid = 0;
    } else {
        joinConstruction(tx);
    }
    if (state != TRANSIENT) {
        oCacheManager *cache = oCacheManager::getInstance();
        pinned = cache != nullptr && cache->getCachePolicy() == oCacheManager::POLICY_PIN;
    }
}

void d_Object::applySetup() {
    if (!pending.set || pending.address != this) return;
    pending.set = false;
    state = pending.state;
    isNew = state == NEW;
    interface = pending.interface;
    oid = pending.oid;
}

// Inside a transaction: this object is the one under construction, a part
// embedded in it, or a transient object of its own.
void d_Object::joinConstruction(d_Transaction *tx) {
    d_Object *owner = tx->getConstructing();
    if (owner == this) {
        // its own base part: the `new` form set everything up
    } else if (owner == nullptr) {
        oid.valid = 0;
        state = TRANSIENT;
        isNew = true;
        interface = nullptr;
    } else {
        oid = oObjectId{owner->oid.valid, owner->oid.database, 0, 0};
        state = TRANSIENT;
        isNew = true;
        interface = nullptr;
        tx->recordPart(this, owner);
        tx->countDownEmbedded();
    }
    if (owner != nullptr && tx->getEmbeddedLeft() == 0) tx->forgetConstructing();
}

d_Object::~d_Object() {
    if (transaction == nullptr || !isTracked() || !transaction->holds(this)) {
        delete image;
        return;
    }
    // Destroyed with `delete` while held: deleted from the database in its
    // transaction. A destructor cannot raise, so a refusal is kept for commit,
    // and the transaction lets go of the object in any case: its memory is
    // about to be freed.
    try {
        transaction->deleteObject(this, false);
    } catch (d_Error *error) {
        transaction->discardObject(this);
        transaction->deferFailure(error);
    }
    delete image;
}

void d_Object::detach() {
    if (transaction != nullptr && interface != nullptr) transaction->discardObject(this);
    transaction = nullptr;
}

void d_Object::free(d_Object *p) {
    if (p == nullptr) return;
    if (p->interface != nullptr) p->d_deactivate();
    p->detach();
    delete p;
}

d_Binary *d_Object::takeImage() {
    d_Binary *taken = image;
    image = nullptr;
    return taken;
}

// A part embedded in another object (a collection member) is written inside
// its owner's record, so its change is the owner's: the owner is marked.
void d_Object::mark_modified() {
    if (!d_onUpdate()) d_Error::raise(d_Error_TriggerOnUpdate);
    if (isEmbeddedPart()) {
        // A read-only transaction keeps no owners for the parts: their
        // change is refused here.
        transaction->checkWritable("change an object");
        if (d_Object *owner = transaction->ownerOf(this)) owner->mark_modified();
        return;
    }
    if (state != CLEAN) return;
    if (transaction != nullptr) transaction->checkWritable("change an object");
    if (!isNew) oCacheManager::getInstance()->lockObject(oid, transaction);
    state = MODIFIED;
}

bool d_Object::ownerIsBeingDeleted() const {
    const d_Object *owner = ownerIfEmbedded();
    return owner != nullptr && owner->transaction != nullptr && owner->isTracked() &&
           owner->transaction->holds(owner);
}

// Only parts embedded in a held object carry a valid identifier without a class.
bool d_Object::isEmbeddedPart() const {
    return state == TRANSIENT && oid.isValid() && interface == nullptr && transaction != nullptr;
}

d_Object *d_Object::ownerIfEmbedded() const { return isEmbeddedPart() ? transaction->ownerOf(this) : nullptr; }

std::uint32_t d_Object::referenceTag() {
    if (state != NEW || transaction == nullptr) return 0;
    return transaction->tagObject(this);
}

bool d_Object::reserveIdentity() {
    if (state != NEW || transaction == nullptr) return false;
    oObjectManager::getInstance()->reserveObject(this);
    transaction->reserveObject(this);
    state = RESERVED;
    return true;
}

// An embedded part lies at its member's memory offset; the parts that are
// objects themselves (collections, embedded persistent classes) are asked
// for what they own, the bases' parts first.
void d_Object::deleteOwnedRecords(const oInterface *described) {
    if (described == nullptr) return;
    const oArray<oInterface *> &bases = described->getBases();
    for (unsigned long i = 0; i < bases.getCount(); ++i) deleteOwnedRecords(bases[i]);
    char *self = reinterpret_cast<char *>(this);
    const oArray<oMember *> &members = described->getMembers();
    for (unsigned long i = 0; i < members.getCount(); ++i) {
        const oMember *member = members[i];
        if (!member->isPersistent() || member->getType() != oMember::tObject) continue;
        if (member->getEmbeddedInterface() == nullptr) continue;
        oStreamable *part = reinterpret_cast<oStreamable *>(self + member->getMemoryOffset());
        if (d_Object *owner = dynamic_cast<d_Object *>(part))
            owner->deleteOwnedRecords(member->getEmbeddedInterface());
    }
}
