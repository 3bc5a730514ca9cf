#include "objects/d_Ref_Any.h"

#include "objects/d_Object.h"

d_Ref_Any::d_Ref_Any(d_Object *object) : oReference(object) {}

d_Ref_Any &d_Ref_Any::operator=(d_Object *object) {
    bind(object);
    return *this;
}

// Only d_Object instances are bound through this class, so the header it
// points at is one.
d_Object *d_Ref_Any::get_pointer() const { return static_cast<d_Object *>(ptr); }
