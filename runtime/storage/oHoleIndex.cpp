/*
 * Mirrors a hole list with a segment tree over append slots and a set keyed by position and slot,
 * so list indices, first fits and neighbouring positions are found by descent or search instead of
 * a walk. Appends take the next slot, which makes slot order the list order. Removals only empty a
 * leaf, and repack later compacts the live holes into the first slots in the same order. Every
 * change goes through setLeaf or a full rebuild, which keeps each node's largest size and hole
 * count equal to its children's.
 */
#include "storage/oHoleIndex.h"

#include <algorithm>

namespace {
const std::size_t LEAST_CAPACITY = 16;
}  // namespace

oHoleIndex::oHoleIndex() : capacity(0), nextSlot(0), liveCount(0) { clear(); }

void oHoleIndex::clear() {
    capacity = LEAST_CAPACITY;
    nextSlot = 0;
    liveCount = 0;
    // Node 1 is the root and node n has children 2n and 2n+1, so leaves start at capacity and
    // index 0 is unused.
    largest.assign(2 * capacity, -1);
    holes.assign(2 * capacity, 0);
    positions.assign(capacity, 0);
    byPosition.clear();
}

void oHoleIndex::setLeaf(std::size_t slot, long long size) {
    std::size_t node = capacity + slot;
    largest[node] = size;
    holes[node] = size < 0 ? 0 : 1;
    // Halving node 1 gives 0, which ends the walk just after the root is refreshed.
    for (node /= 2; node >= 1; node /= 2) {
        largest[node] = std::max(largest[2 * node], largest[2 * node + 1]);
        holes[node] = holes[2 * node] + holes[2 * node + 1];
    }
}

void oHoleIndex::repack(std::size_t least) {
    std::vector<std::pair<std::uint32_t, long long>> kept;
    kept.reserve(liveCount);
    for (std::size_t slot = 0; slot < nextSlot; ++slot) {
        long long size = largest[capacity + slot];
        // Dead leaves hold -1 and are dropped here, while slot order keeps the list order.
        if (size >= 0) kept.push_back({positions[slot], size});
    }
    std::size_t wanted = LEAST_CAPACITY;
    while (wanted < least) wanted *= 2;
    capacity = wanted;
    largest.assign(2 * capacity, -1);
    holes.assign(2 * capacity, 0);
    positions.assign(capacity, 0);
    byPosition.clear();
    for (std::size_t slot = 0; slot < kept.size(); ++slot) {
        positions[slot] = kept[slot].first;
        largest[capacity + slot] = kept[slot].second;
        holes[capacity + slot] = 1;
        byPosition.insert({kept[slot].first, slot});
    }
    for (std::size_t node = capacity - 1; node >= 1; --node) {
        largest[node] = std::max(largest[2 * node], largest[2 * node + 1]);
        holes[node] = holes[2 * node] + holes[2 * node + 1];
    }
    nextSlot = kept.size();
}

void oHoleIndex::append(std::uint32_t position, std::uint32_t size) {
    // Twice the live holes: repacking stays rare however holes come and go.
    if (nextSlot == capacity) repack(2 * (static_cast<std::size_t>(liveCount) + 1));
    std::size_t slot = nextSlot++;
    positions[slot] = position;
    byPosition.insert({position, slot});
    setLeaf(slot, size);
    ++liveCount;
}

void oHoleIndex::update(unsigned long index, std::uint32_t position, std::uint32_t size) {
    std::size_t slot = slotOf(index);
    // The slot, and so the list index, stays the same; only the set key moves.
    byPosition.erase({positions[slot], slot});
    positions[slot] = position;
    byPosition.insert({position, slot});
    setLeaf(slot, size);
}

void oHoleIndex::remove(unsigned long index) {
    std::size_t slot = slotOf(index);
    byPosition.erase({positions[slot], slot});
    // Every later hole's list index drops by one, and the dead slot comes back only through
    // repack.
    setLeaf(slot, -1);
    --liveCount;
}

std::size_t oHoleIndex::slotOf(unsigned long index) const {
    std::size_t node = 1;
    unsigned long rest = index;
    while (node < capacity) {
        // The index must be below count(). For example, index 4 with 3 holes in the left subtree
        // goes right and looks for index 1 there.
        if (rest < holes[2 * node]) {
            node = 2 * node;
        } else {
            rest -= holes[2 * node];
            node = 2 * node + 1;
        }
    }
    return node - capacity;
}

unsigned long oHoleIndex::indexOf(std::size_t slot) const {
    unsigned long before = 0;
    for (std::size_t node = capacity + slot; node > 1; node /= 2) {
        // A right child adds its left sibling's holes, which all come before it in slot order.
        if (node % 2 == 1) before += holes[node - 1];
    }
    return before;
}

unsigned long oHoleIndex::firstFit(unsigned long long need) const {
    if (largest[1] < 0 || static_cast<unsigned long long>(largest[1]) < need) return NONE;
    std::size_t node = 1;
    while (node < capacity) {
        // The root check guarantees one side fits, and the left one is taken whenever it can.
        bool left = largest[2 * node] >= 0 && static_cast<unsigned long long>(largest[2 * node]) >= need;
        node = left ? 2 * node : 2 * node + 1;
    }
    return indexOf(node - capacity);
}

// Among holes at the same position the earliest in the list counts, as a
// walk that keeps the first it meets would find.
unsigned long oHoleIndex::firstAt(unsigned long long position) const {
    // The caller passes a position some hole holds, so lower_bound lands on that position's
    // smallest slot.
    return indexOf(byPosition.lower_bound({position, 0})->second);
}

unsigned long oHoleIndex::atOrBefore(unsigned long long pos) const {
    // The largest slot value sorts after every key at pos, so the element before it has the
    // greatest position not above pos.
    auto above = byPosition.upper_bound({pos, static_cast<std::size_t>(-1)});
    if (above == byPosition.begin()) return NONE;
    return firstAt(std::prev(above)->first);
}

unsigned long oHoleIndex::after(unsigned long long pos, unsigned long long limit) const {
    auto next = byPosition.lower_bound({pos + 1, 0});
    if (next == byPosition.end() || next->first >= limit) return NONE;
    return indexOf(next->second);
}

bool oHoleIndex::startsIn(unsigned long long from, unsigned long long to, unsigned long exclude1,
                          unsigned long exclude2) const {
    // An index of count() or more, such as NONE, excludes nothing, since -1 is never a slot below
    // capacity.
    std::size_t skip1 = exclude1 < liveCount ? slotOf(exclude1) : static_cast<std::size_t>(-1);
    std::size_t skip2 = exclude2 < liveCount ? slotOf(exclude2) : static_cast<std::size_t>(-1);
    for (auto it = byPosition.lower_bound({from, 0}); it != byPosition.end() && it->first < to; ++it) {
        if (it->second != skip1 && it->second != skip2) return true;
    }
    return false;
}
