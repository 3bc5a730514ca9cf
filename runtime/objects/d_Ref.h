#ifndef TALVOR_OBJECTS_D_REF_H
#define TALVOR_OBJECTS_D_REF_H

#include "core/d_Error.h"
#include "objects/d_Object.h"
#include "objects/d_Ref_Any.h"

// A reference typed by the class of its object; it adds no data, so it lies in
// memory and in records exactly as d_Ref_Any.
template <class T>
class d_Ref : public d_Ref_Any {
public:
    d_Ref() {}
    d_Ref(const d_Ref_Any &other) : d_Ref_Any(other) {}
    d_Ref(const oObjectId &id) : d_Ref_Any(id) {}
    d_Ref(T *object) : d_Ref_Any(object) {}
    d_Ref &operator=(T *object) {
        d_Ref_Any::operator=(object);
        return *this;
    }

    // The object: the one in memory, the one the current transaction holds,
    // or a T rebuilt from its record. Null for a null reference only: an
    // object that cannot be had raises 2105 naming it, with the cause below
    // (see d_Ref_Any::ptr_load and d_Object's operator new for a stored one).
    T *ptr() const {
        d_Ref *self = const_cast<d_Ref *>(this);
        bool needLoad = false;
        d_Object *found = self->ptr_check(needLoad);
        if (!needLoad) return static_cast<T *>(found);
        return static_cast<T *>(self->adopt(new (self->oid) T));
    }
    // 1016 for a null reference; 1015 when the identifier names no stored
    // object (it was deleted).
    T *operator->() const {
        T *object = ptr();
        if (object != nullptr) return object;
        if (!oid.isValid()) d_Error::raise(d_Error_RefNull);
        d_Error::raise(d_Error_RefInvalid, " (oid=", oid.toString(),
                       "): no stored object has this identifier; it was deleted.");
    }
};

#endif
