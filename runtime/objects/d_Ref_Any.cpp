#include "objects/d_Ref_Any.h"

#include <cstring>

#include "core/d_Binary.h"
#include "core/d_Error.h"
#include "objects/d_Object.h"
#include "objects/d_Transaction.h"
#include "objects/oObjectManager.h"
#include "objects/oSessionManager.h"
#include "schema/oStreamable.h"

d_Ref_Any::d_Ref_Any(d_Object *object) : oid{0, 0, 0, 0}, ptr(object) {
    if (object != nullptr) oid = object->get_oid();
}

// Assigning no object makes the reference null: keeping the old identifier
// would bring the previous object back on the next use and in the record.
d_Ref_Any &d_Ref_Any::operator=(d_Object *object) {
    if (object == nullptr) {
        clear();
        return *this;
    }
    ptr = object;
    oid = object->get_oid();
    return *this;
}

void d_Ref_Any::setOid(unsigned char valid, unsigned char database, unsigned short classId, unsigned long record) {
    oid.valid = valid;
    oid.database = database;
    oid.classId = classId;
    oid.record = static_cast<std::uint32_t>(record);
}

void d_Ref_Any::clear() {
    oid.valid = 0;
    ptr = nullptr;
}

// Objects are freed when their transaction ends, so a pointer is followed
// only while the current transaction holds its object; the check looks the
// address up and never reads the object. References to objects no
// transaction tracks (a null identifier) and references used before the
// environment runs keep their pointer.
d_Object *d_Ref_Any::livePointer() {
    if (ptr == nullptr || !oid.isValid() || oSessionManager::getInstance() == nullptr) return ptr;
    d_Transaction *tx = d_Transaction::current();
    if (tx == nullptr || !tx->holds(ptr)) ptr = nullptr;
    return ptr;
}

void d_Ref_Any::refresh() {
    d_Object *object = livePointer();
    if (object != nullptr && object->get_oid().record != oid.record) oid.record = object->get_oid().record;
}

bool d_Ref_Any::check_for_oid() {
    d_Object *object = livePointer();
    if (object == nullptr) return false;
    refresh();
    if (!object->reserveIdentity()) return false;
    oid = object->get_oid();
    return true;
}

d_Object *d_Ref_Any::ptr_check(bool &needLoad) {
    needLoad = false;
    if (livePointer() != nullptr) return ptr;
    if (!oid.isValid()) return nullptr;
    d_Transaction *tx = d_Transaction::current();
    if (tx == nullptr) throw new d_Error(d_Error_TransactionNotOpen);
    ptr = tx->requestObject(oid);
    needLoad = ptr == nullptr;
    return ptr;
}

d_Object *d_Ref_Any::adopt(d_Object *built) {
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

d_Object *d_Ref_Any::ptr_load() {
    d_Object *object = ptr;
    if (object == nullptr) return nullptr;
    try {
        d_Transaction *tx = d_Transaction::current();
        d_Binary *image = oObjectManager::getInstance()->requestObject(oid, tx);
        bool loaded = false;
        if (image != nullptr) {
            // The transaction now reads the cache entry, so the image stays
            // as it is while it is read.
            oStreamable::DatabaseScope scope(oid.database);
            loaded = object->fromStream(*image, object->getInterface());
        }
        if (loaded) return object;
    } catch (...) {
        ptr = nullptr;
        discard(object);
        throw;
    }
    ptr = nullptr;
    discard(object);
    return nullptr;
}

void d_Ref_Any::free_object() {
    d_Object::free(livePointer());
    clear();
}

void d_Ref_Any::delete_object() {
    d_Object *object = livePointer();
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
        d_Error *error = new d_Error(d_Error_TransactionNotOpen);
        *error << "Cannot delete object " << oid.toString();
        throw error;
    }
    tx->deleteObject(oid);
    clear();
}

char *d_Ref_Any::dump() const {
    d_String text = oid.toString();
    char *copy = new char[text.length() + 1];
    std::memcpy(copy, text.c_str(), text.length() + 1);
    return copy;
}
