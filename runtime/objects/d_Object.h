#ifndef TALVOR_OBJECTS_D_OBJECT_H
#define TALVOR_OBJECTS_D_OBJECT_H

#include "schema/oPersistent.h"

// Base of every persistent class of an application. The header fields, the
// hooks and the record streaming are oPersistent's; d_Object adds the object
// runtime's behaviour on top of them and no fields of its own.
class d_Object : public oPersistent {
public:
    d_Object();

    // Needs the object manager; until it is running nothing can be reserved
    // and the result is false.
    bool reserveIdentity() override;
};

// Members of persistent classes lie where the schema computed them only while
// d_Object is exactly its header.
static_assert(sizeof(d_Object) == sizeof(oPersistent), "d_Object adds no fields to the persistent header");
static_assert(alignof(d_Object) == alignof(oPersistent), "d_Object keeps the alignment of the persistent header");

#endif
