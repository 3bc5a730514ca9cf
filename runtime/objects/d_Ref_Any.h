#ifndef TALVOR_OBJECTS_D_REF_ANY_H
#define TALVOR_OBJECTS_D_REF_ANY_H

#include "schema/oReference.h"

class d_Object;

// A persistent reference of the application binding. Its data and its
// identifier handling are oReference's, which records and class layouts are
// built on; d_Ref_Any adds the typed object runtime side and no fields.
class d_Ref_Any : public oReference {
public:
    d_Ref_Any() {}
    d_Ref_Any(const oObjectId &id) : oReference(id) {}
    d_Ref_Any(d_Object *object);
    d_Ref_Any(const d_Ref_Any &) = default;
    d_Ref_Any &operator=(const d_Ref_Any &) = default;
    d_Ref_Any &operator=(d_Object *object);

    d_Object *get_pointer() const;
};

static_assert(sizeof(d_Ref_Any) == sizeof(oReference), "d_Ref_Any adds no fields to a reference");
static_assert(alignof(d_Ref_Any) == alignof(oReference), "d_Ref_Any keeps the alignment of a reference");

#endif
