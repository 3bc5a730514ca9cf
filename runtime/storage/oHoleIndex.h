#ifndef TALVOR_STORAGE_OHOLEINDEX_H
#define TALVOR_STORAGE_OHOLEINDEX_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

// An in-memory index of a data segment's hole list that answers, in
// logarithmic time, exactly what a walk of the list in its order would:
// the first hole in list order that is large enough, the nearest holes
// around a position (the one earliest in the list among holes at the same
// position), and whether a hole starts inside a range.
//
// Holes are only ever appended, rewritten in place or removed, so the list
// order is the order of appending. Each hole keeps the slot it was appended
// into; a tree over the slots holds the largest size and the number of holes
// below each node, which turns a list index into a slot and back and finds
// the first fit. A set ordered by position answers the neighbour questions.
class oHoleIndex {
public:
    static const unsigned long NONE = static_cast<unsigned long>(-1);

    oHoleIndex();

    void clear();
    void append(std::uint32_t position, std::uint32_t size);
    void update(unsigned long index, std::uint32_t position, std::uint32_t size);
    void remove(unsigned long index);

    unsigned long count() const { return liveCount; }
    // The list index of the first hole of at least `need` bytes, or NONE.
    unsigned long firstFit(unsigned long long need) const;
    // The hole with the greatest position not above `pos`, or NONE.
    unsigned long atOrBefore(unsigned long long pos) const;
    // The hole with the smallest position above `pos` and below `limit`, or NONE.
    unsigned long after(unsigned long long pos, unsigned long long limit) const;
    // Whether a hole other than the two excluded list indices starts in [from, to).
    bool startsIn(unsigned long long from, unsigned long long to, unsigned long exclude1,
                  unsigned long exclude2) const;

private:
    using Key = std::pair<unsigned long long, std::size_t>;  // position, slot

    std::size_t slotOf(unsigned long index) const;
    unsigned long indexOf(std::size_t slot) const;
    unsigned long firstAt(unsigned long long position) const;
    void setLeaf(std::size_t slot, long long size);
    // Gives the live holes the first slots again, in order, with room to append.
    void repack(std::size_t least);

    std::size_t capacity;  // leaves of the tree, a power of two
    std::size_t nextSlot;
    unsigned long liveCount;
    std::vector<long long> largest;        // per node; -1 where no hole lies below
    std::vector<unsigned long> holes;      // per node: holes below
    std::vector<std::uint32_t> positions;  // per slot
    std::set<Key> byPosition;
};

#endif
