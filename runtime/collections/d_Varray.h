#ifndef TALVOR_COLLECTIONS_D_VARRAY_H
#define TALVOR_COLLECTIONS_D_VARRAY_H

#include "collections/d_Collection.h"

// A collection kept in insertion order that takes duplicates: the kind the
// schema compiler writes for sets, lists and bags.
template <class T>
class d_Varray : public d_Collection<T> {
public:
    explicit d_Varray(unsigned short size = d_Collection<T>::dBlockSize) : d_Collection<T>(size) {}

    bool allows_duplicates() const override { return true; }
    bool is_ordered() const override { return true; }

    // Memory figures of a varray, whatever the element type: what its class
    // description must give for an embedded varray to be laid out right.
    static unsigned long memorySize() { return sizeof(d_Varray); }
    static unsigned long memoryAlignment() { return alignof(d_Varray); }
};

#endif
