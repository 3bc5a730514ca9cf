#ifndef TALVOR_COLLECTIONS_D_ITERATOR_H
#define TALVOR_COLLECTIONS_D_ITERATOR_H

#include <cstdint>

#include "collections/oBlockChain.h"
#include "collections/oCollBlock.h"

template <class T>
class d_Collection;

// A position in a collection: a block of its chain and an element index in
// that block, or the end (no block). A plain value, copied freely; it stays
// usable while the collection's chain is not changed under it.
//
// Reading loads the block through its reference: 1016 when it cannot be.
template <class T>
class d_Iterator {
public:
    d_Iterator() : collection(nullptr), position(0) {}
    d_Iterator(const d_Collection<T> *collection, const d_Ref<oCollBlock<T> > &first)
        : collection(collection), current(first), position(0) {}

    // False at the end. Inside the chain, true when there is a following
    // block, otherwise exactly when the position designates an element.
    bool not_done() const {
        if (oBlockChain::isEnd(current)) return false;
        oCollBlock<T> *block = oCollBlock<T>::load(current);
        if (!oBlockChain::isEnd(block->next)) return true;
        return position < block->values.size();
    }

    // Steps once. With `skipEnd` (as next() steps) the position moves from a
    // block's last element straight to the following block's first one, so it
    // always designates an element or the end; without it the position may
    // rest one past the last element of a block that has a successor.
    void advance(bool skipEnd = true) {
        if (oBlockChain::isEnd(current)) return;
        oCollBlock<T> *block = oCollBlock<T>::load(current);
        // A block read from a damaged record may hold more elements than a
        // position can count; the rest of such a block is skipped.
        unsigned long step = skipEnd ? 1UL : 0UL;
        if (position < UINT16_MAX && position + step < block->values.size()) {
            ++position;
        } else {
            moveAfter(block);
        }
    }

    // Copies the element at the position and steps past it; false at the end.
    bool next(T &element) {
        T *found = current_element();
        if (found == nullptr) return false;
        element = *found;
        advance(true);
        return true;
    }

    // The element at the position, in its block in memory; null at the end.
    // A position resting past a block's last element moves on to the next
    // block first, so nothing outside a block's elements is ever read.
    T *current_element() {
        while (!oBlockChain::isEnd(current)) {
            oCollBlock<T> *block = oCollBlock<T>::load(current);
            if (position < block->values.size()) return &block->values[position];
            moveAfter(block);
        }
        return nullptr;
    }

    // Replaces the element at the position and marks its block modified.
    // False at the end.
    bool replace_element(const T &element) {
        T *found = current_element();
        if (found == nullptr) return false;
        oCollBlock<T>::load(current)->mark_modified();
        *found = element;
        return true;
    }

    const d_Collection<T> *get_collection() const { return collection; }
    const d_Ref<oCollBlock<T> > &get_block() const { return current; }
    unsigned short get_position() const { return position; }

private:
    // To the first element of the block after `block`, or to the end.
    void moveAfter(oCollBlock<T> *block) {
        position = 0;
        if (oBlockChain::isEnd(block->next)) {
            current.clear();
        } else {
            current = block->next;
        }
    }

    const d_Collection<T> *collection;
    d_Ref<oCollBlock<T> > current;
    std::uint16_t position;
};

#endif
