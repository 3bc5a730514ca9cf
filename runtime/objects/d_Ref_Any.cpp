#include "objects/d_Ref_Any.h"

#include <cstring>

#include "core/d_Binary.h"
#include "core/d_Error.h"
#include "objects/d_Object.h"
#include "objects/d_Transaction.h"
#include "objects/oClassBuilders.h"
#include "objects/oObjectManager.h"
#include "objects/oSessionManager.h"
#include "schema/oInterface.h"
#include "schema/oStreamable.h"

d_Ref_Any::d_Ref_Any(d_Object *object) : oReference(object) {}

d_Ref_Any &d_Ref_Any::operator=(d_Object *object) {
    bind(object);
    return *this;
}

// Only d_Object instances are bound through this class, so the header it
// points at is one.
d_Object *d_Ref_Any::get_pointer() const { return static_cast<d_Object *>(ptr); }

// Objects are freed when their transaction ends, so a pointer is followed
// only while the current transaction holds its object; the check looks the
// address up before it reads the object. The address may since have been
// given to another object, so that object must also be the one the reference
// names: by record number (or by a number a failed execution gave the object
// and took back), or, for a reference taken from a new object before it had
// one, by the tag the transaction gave that object. A reference with a
// null identifier points at an object no transaction tracks.
//
// A tagged reference is matched by the tag alone, which only a held object
// has (tags start at 1): one lookup where holding and tag took two.
bool d_Ref_Any::followable(const oObjectId &oid, const oPersistent *object) {
    if (!oid.isValid()) return true;
    d_Transaction *tx = d_Transaction::current();
    if (tx == nullptr) return false;
    if (oid.valid == UNNUMBERED) {
        if (oid.record == 0 || tx->tagOf(object) != oid.record) return false;
    } else if (!tx->holds(object)) {
        return false;
    }
    const oObjectId &held = object->get_oid();
    if (held.database != oid.database || held.classId != oid.classId) return false;
    if (oid.valid == UNNUMBERED) return true;
    if (held.record == oid.record || (oid.record == 0 && object->getState() == oPersistent::NEW)) return true;
    return tx->tookBack(oid, object);
}

d_Object *d_Ref_Any::followed() { return static_cast<d_Object *>(livePointer()); }

d_Object *d_Ref_Any::ptr_check(bool &needLoad) {
    needLoad = false;
    if (followed() != nullptr) {
        if (is_unnumbered()) takeNumberOfLive();  // the object may have its number by now
        return get_pointer();
    }
    if (!oid.isValid()) return nullptr;
    d_Transaction *tx = d_Transaction::current();
    if (tx == nullptr) d_Error::raise(d_Error_TransactionNotOpen);
    if (is_unnumbered()) oStreamable::raiseUnnumberedReference(oid);
    ptr = tx->requestObject(oid);
    needLoad = ptr == nullptr;
    return get_pointer();
}

namespace {
// Whether the class is the named one or derives from it, through any of its
// bases; every persistent class derives from d_Object, which descriptions do
// not list.
bool isOrDerivesFrom(const oInterface &cls, const char *target) {
    if (std::strcmp(target, "d_Object") == 0 || std::strcmp(cls.getName().c_str(), target) == 0) return true;
    const oArray<oInterface *> &bases = cls.getBases();
    for (unsigned long i = 0; i < bases.getCount(); ++i) {
        if (isOrDerivesFrom(*bases[i], target)) return true;
    }
    return false;
}
}  // namespace

// The common case, an object of the target class itself, costs one compare
// of the names; only an object of a derived class looks its builder up.
d_Object *d_Ref_Any::buildStored(const char *target, Builder exact) {
    const oInterface *stored = d_Object::storedClass(oid);
    const char *storedName = stored->getName().c_str();
    if (exact != nullptr && std::strcmp(storedName, target) == 0) return exact(oid);
    Builder builder = nullptr;
    try {
        if (!isOrDerivesFrom(*stored, target)) raiseNotA(storedName, target);
        builder = oClassBuilders::find(storedName);
        if (builder == nullptr) {
            d_Error::raise(d_Error_TypeInvalid, " (class=", storedName, "): the object is a ", storedName,
                           ", derived from ", target, ", and the program has no compiled class ", storedName,
                           " to build it as; following a d_Ref<", storedName,
                           "> or compiling the classes talvor_generate writes registers it.");
        }
    } catch (d_Error *cause) {
        d_Object::raiseUnloadable(oid, cause);
    }
    return builder(oid);
}

void d_Ref_Any::raiseNotA(const d_Object *found, const char *target) {
    ptr = nullptr;
    const oInterface *cls = found->getInterface();
    raiseNotA(cls != nullptr ? cls->getName().c_str() : "transient object", target);
}

void d_Ref_Any::raiseNotA(const char *stored, const char *target) const {
    d_Error::raise(d_Error_TypeInvalid, " (oid=", oid.toString(), "): the object is a ", stored, ", not a ", target,
                   ".");
}

// The object's members keep taking their room from its arena while they
// are read from the record; the space ends with the load, also when it fails.
d_Object *d_Ref_Any::adopt(d_Object *built) {
    struct EndMemberSpace {
        ~EndMemberSpace() { d_Object::endMemberSpace(); }
    } ending;
    ptr = built;
    return built == nullptr ? nullptr : ptr_load();
}

namespace {
// Takes a half-built object out of its transaction and frees it; nothing is
// deleted from the database and no lock is taken.
void discard(d_Object *object) {
    object->setInterface(nullptr);
    if (d_Transaction *tx = object->getTransaction()) tx->discardObject(object);
    d_Object::free(object);
}
}  // namespace

namespace {
// The error of a record that cannot be had, raised by `raiseCause`, as the
// detail of 2105 naming the object.
template <class RaiseCause>
[[noreturn]] void raiseUnloadable(const oObjectId &oid, RaiseCause raiseCause) {
    try {
        raiseCause();
    } catch (d_Error *cause) {
        d_Object::raiseUnloadable(oid, cause);
    }
    d_Object::raiseUnloadable(oid, nullptr);
}

// A record that is not there: its entry is deleted or only reserved.
[[noreturn]] void raiseNotStored(const oObjectId &oid, const oInterface *cls) {
    d_Error::raise(d_Error_RecordDeleted, ": record ", static_cast<unsigned long>(oid.record), " of class <",
                   cls->getName(), "> is deleted or was never written.");
}
}  // namespace

// An object that cannot be had is an error, never a null pointer: a null
// result stays the answer for a null reference alone.
d_Object *d_Ref_Any::ptr_load() {
    d_Object *object = get_pointer();
    if (object == nullptr) return nullptr;
    try {
        d_Transaction *tx = d_Transaction::current();
        d_Binary *image = oObjectManager::getInstance()->requestObject(oid, tx);
        if (image == nullptr || image->getLength() == 0)
            raiseUnloadable(oid, [&] { raiseNotStored(oid, object->getInterface()); });
        // The transaction now reads the cache entry, so the image stays
        // as it is while it is read.
        oStreamable::DatabaseScope scope(oid.database);
        if (!object->fromStream(*image, object->getInterface()))
            raiseUnloadable(oid, [] { oPersistent::raiseDecodeFailure(); });
        return object;
    } catch (...) {
        ptr = nullptr;
        discard(object);
        throw;
    }
}

void d_Ref_Any::free_object() {
    d_Object::free(followed());
    clear();
}

void d_Ref_Any::delete_object() {
    d_Object *object = followed();
    if (object != nullptr) {
        if (object->isTracked() && object->getTransaction() != nullptr) {
            object->getTransaction()->deleteObject(object);
            object->setTransaction(nullptr);
        }
        delete object;
        clear();
        return;
    }
    d_Transaction *tx = d_Transaction::current();
    if (tx == nullptr) {
        d_Error::raise(d_Error_TransactionNotOpen, "Cannot delete object ", oid.toString());
    }
    if (is_unnumbered()) oStreamable::raiseUnnumberedReference(oid);
    tx->deleteObject(oid);
    clear();
}
