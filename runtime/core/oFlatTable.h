#ifndef TALVOR_CORE_OFLATTABLE_H
#define TALVOR_CORE_OFLATTABLE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// A hash table from keys to values whose entries lie in one array: adding an
// entry allocates nothing until the array doubles, and a lookup reads
// neighbouring slots only. It serves the tables an object load or a commit
// touches once per object (a transaction's objects, the cache's active
// entries), where a node per entry cost an allocation, a free and a cache
// miss each.
//
// Slots are probed linearly from the key's hash, and an entry that has come
// further from its hash's slot takes the place of one that has come less far
// (so the entries of a run stay in the order of their home slots). A lookup
// stops at the first entry nearer home than the key would be, and an erase
// moves back only the entries that follow and are away from home: no markers
// of erased entries build up, and dense keys that each sit in their own home
// slot are erased without moving anything. The table is at most three
// quarters full. Pointers and references into it are invalidated by any
// insertion or erase.
//
// A slot is only its key and value: the value-initialized key (a null
// address, the all-zero identifier, 0) marks an unused slot, so no
// flag pads every slot out to the next word. Should that key be added all
// the same, its entry is kept beside the slots.
// Spreads a key's bits over the whole word, so that keys which differ only
// in a few bits (neighbouring record numbers, addresses 16 bytes apart) land
// in unrelated slots. The table takes the low bits of a hash, and linear
// probing turns any run of neighbouring homes into one long cluster: dense
// runs of several classes, laid over each other, made every insert walk the
// whole run.
inline std::size_t oMixHash(std::uint64_t key) {
    key ^= key >> 30;
    key *= 0xBF58476D1CE4E5B9ull;
    key ^= key >> 27;
    key *= 0x94D049BB133111EBull;
    key ^= key >> 31;
    return static_cast<std::size_t>(key);
}

template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<Key> >
class oFlatTable {
public:
    oFlatTable() = default;

    std::size_t size() const { return count + (hasVacantEntry ? 1 : 0); }
    bool empty() const { return size() == 0; }

    Value *find(const Key &key) {
        if (vacant(key)) return hasVacantEntry ? &vacantValue : nullptr;
        std::size_t at = locate(key);
        return at == NOWHERE ? nullptr : &slots[at].value;
    }
    const Value *find(const Key &key) const { return const_cast<oFlatTable *>(this)->find(key); }
    bool contains(const Key &key) const { return find(key) != nullptr; }

    // The value of the key, added (as `value`) when the key is not there;
    // the flag tells whether it was added.
    std::pair<Value *, bool> insert(const Key &key, const Value &value) {
        if (Value *found = find(key)) return {found, false};
        if (vacant(key)) {
            hasVacantEntry = true;
            vacantValue = value;
            return {&vacantValue, true};
        }
        if ((count + 1) * 4 > slots.size() * 3) grow();
        Slot carried{key, value};
        Value *added = nullptr;
        std::size_t distance = 0;
        for (std::size_t at = home(key);; at = (at + 1) & mask, ++distance) {
            Slot &slot = slots[at];
            if (vacant(slot.key)) {
                slot = carried;
                ++count;
                return {added != nullptr ? added : &slot.value, true};
            }
            std::size_t slotDistance = distanceOf(slot, at);
            if (slotDistance < distance) {
                // The new entry settles here for good; the one it displaced
                // is carried on.
                std::swap(slot, carried);
                if (added == nullptr) added = &slot.value;
                distance = slotDistance;
            }
        }
    }
    // Sets the key's value, adding the key when it is not there.
    void assign(const Key &key, const Value &value) { *insert(key, value).first = value; }

    bool erase(const Key &key) {
        if (vacant(key)) {
            bool had = hasVacantEntry;
            hasVacantEntry = false;
            vacantValue = Value{};
            return had;
        }
        std::size_t gap = locate(key);
        if (gap == NOWHERE) return false;
        for (std::size_t next = (gap + 1) & mask; !vacant(slots[next].key) && distanceOf(slots[next], next) != 0;
             next = (next + 1) & mask) {
            slots[gap] = slots[next];
            gap = next;
        }
        slots[gap] = Slot{};
        --count;
        return true;
    }

    void clear() {
        std::vector<Slot>().swap(slots);
        count = 0;
        mask = 0;
        hasVacantEntry = false;
        vacantValue = Value{};
    }

    // Calls visit(key, value) for every entry, in no particular order; the
    // visit must not change the table.
    template <class Visit>
    void forEach(Visit visit) const {
        for (const Slot &slot : slots) {
            if (!vacant(slot.key)) visit(slot.key, slot.value);
        }
        if (hasVacantEntry) visit(Key{}, vacantValue);
    }

    // How many slots past its home slot the farthest entry lies: what the
    // slowest lookup walks, and what a hash that clusters keys makes large.
    std::size_t longestProbe() const {
        std::size_t longest = 0;
        for (std::size_t at = 0; at < slots.size(); ++at) {
            if (!vacant(slots[at].key)) longest = std::max(longest, distanceOf(slots[at], at));
        }
        return longest;
    }

private:
    struct Slot {
        Key key{};
        Value value{};
    };
    static bool vacant(const Key &key) { return Equal()(key, Key{}); }

    static const std::size_t NOWHERE = ~std::size_t(0);

    std::size_t home(const Key &key) const { return Hash()(key) & mask; }
    // How many slots past its home slot an entry lies.
    std::size_t distanceOf(const Slot &slot, std::size_t at) const { return (at - home(slot.key)) & mask; }

    // The slot of the key, or NOWHERE. The search ends at an empty slot or
    // at an entry nearer its home than the key would be at that slot.
    std::size_t locate(const Key &key) const {
        if (count == 0) return NOWHERE;
        std::size_t distance = 0;
        for (std::size_t at = home(key);; at = (at + 1) & mask, ++distance) {
            const Slot &slot = slots[at];
            if (vacant(slot.key) || distanceOf(slot, at) < distance) return NOWHERE;
            if (Equal()(slot.key, key)) return at;
        }
    }

    void grow() {
        std::vector<Slot> old;
        old.swap(slots);
        slots.resize(old.empty() ? 16 : old.size() * 2);
        mask = slots.size() - 1;
        count = 0;
        for (const Slot &slot : old) {
            if (!vacant(slot.key)) insert(slot.key, slot.value);
        }
    }

    std::vector<Slot> slots;
    // Entries in the slots.
    std::size_t count = 0;
    std::size_t mask = 0;
    // The entry of the key that marks unused slots, when it was added.
    bool hasVacantEntry = false;
    Value vacantValue{};
};

#endif
