#ifndef TALVOR_COLLECTIONS_OCOLLBLOCK_H
#define TALVOR_COLLECTIONS_OCOLLBLOCK_H

#include <new>

#include "collections/oBlockChain.h"
#include "objects/d_Object.h"
#include "objects/d_Ref.h"
#include "schema/oVector.h"

template <class T>
class d_Collection;
template <class T>
class d_Iterator;

// One block of a collection's chain: up to the collection's block size of
// elements in insertion order, and the block that follows.
//
// A block is a persistent object of its own (class "oCollBlock" of the System
// domain) when its collection is, and a transient one otherwise. Its record:
//
//   offset 0   next     8-byte identifier of the following block (0 in
//                       byte 0 for the last block)
//   offset 8   values   descriptor: 32-bit offset (always 16) and 32-bit
//                       length L of the element sequence
//   offset 16  L bytes  per element a 32-bit length and the element's bytes:
//                       8 identifier bytes for a reference, the association's
//                       own bytes for a dictionary entry
template <class T>
class oCollBlock : public d_Object {
public:
    // A new block reserves room for all the elements it will hold, so it
    // never grows while it fills; a block rebuilt from its record starts
    // empty and gets its elements from the record.
    explicit oCollBlock(unsigned short capacity = 0) {
        try {
            values.reserve(capacity);
        } catch (const std::bad_alloc &) {
            oBlockChain::raiseNoRoom(sizeof(T) * capacity);
        }
    }
    ~oCollBlock() override {}

    // Runs when the runtime releases the block from memory: the elements and
    // the link go at once, the object itself right after.
    void d_deactivate() override {
        oVector<T>().swap(values);
        next.clear();
    }

    const d_Ref<oCollBlock<T> > &getNext() const { return next; }
    const oVector<T> &getValues() const { return values; }

    // Memory figures of a block, whatever the element type: what its class
    // description must give.
    static unsigned long memorySize() { return sizeof(oCollBlock); }
    static unsigned long memoryAlignment() { return alignof(oCollBlock); }

    // Appends at the end; 3300 when the elements cannot grow.
    void append(const T &element) {
        try {
            values.push_back(element);
        } catch (const std::bad_alloc &) {
            oBlockChain::raiseNoRoom(sizeof(T));
        }
    }

    // The block a reference designates, loaded when needed. A block that
    // cannot be had raises the load's error (2105 over its cause); 1016 for
    // a null reference.
    static oCollBlock *load(const d_Ref<oCollBlock<T> > &block) {
        oCollBlock *loaded = block.ptr();
        if (loaded == nullptr) oBlockChain::raiseNotLoaded();
        return loaded;
    }

private:
    friend class d_Collection<T>;
    friend class d_Iterator<T>;

    d_Ref<oCollBlock<T> > next;
    oVector<T> values;
};

#endif
