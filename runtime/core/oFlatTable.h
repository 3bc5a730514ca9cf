#ifndef TALVOR_CORE_OFLATTABLE_H
#define TALVOR_CORE_OFLATTABLE_H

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
// Slots are probed linearly from the key's hash; an erase moves the entries
// that follow back into the gap, so no markers of erased entries build up
// and lookups stay short however many entries come and go. The table is at
// most three quarters full. Pointers and references into it are invalidated
// by any insertion or erase.
template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<Key> >
class oFlatTable {
public:
    oFlatTable() = default;

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }

    Value *find(const Key &key) {
        if (count == 0) return nullptr;
        for (std::size_t i = home(key);; i = (i + 1) & mask) {
            Slot &slot = slots[i];
            if (!slot.used) return nullptr;
            if (Equal()(slot.key, key)) return &slot.value;
        }
    }
    const Value *find(const Key &key) const { return const_cast<oFlatTable *>(this)->find(key); }
    bool contains(const Key &key) const { return find(key) != nullptr; }

    // The value of the key, added (as `value`) when the key is not there;
    // the flag tells whether it was added.
    std::pair<Value *, bool> insert(const Key &key, const Value &value) {
        if ((count + 1) * 4 > slots.size() * 3) grow();
        for (std::size_t i = home(key);; i = (i + 1) & mask) {
            Slot &slot = slots[i];
            if (!slot.used) {
                slot.key = key;
                slot.value = value;
                slot.used = true;
                ++count;
                return {&slot.value, true};
            }
            if (Equal()(slot.key, key)) return {&slot.value, false};
        }
    }
    // Sets the key's value, adding the key when it is not there.
    void assign(const Key &key, const Value &value) { *insert(key, value).first = value; }

    bool erase(const Key &key) {
        if (count == 0) return false;
        std::size_t gap = home(key);
        for (;; gap = (gap + 1) & mask) {
            if (!slots[gap].used) return false;
            if (Equal()(slots[gap].key, key)) break;
        }
        // Entries after the gap whose probe started at or before it move in.
        for (std::size_t next = (gap + 1) & mask; slots[next].used; next = (next + 1) & mask) {
            std::size_t start = home(slots[next].key);
            bool reachable = gap <= next ? (gap < start && start <= next) : (gap < start || start <= next);
            if (reachable) continue;
            slots[gap] = slots[next];
            gap = next;
        }
        slots[gap].used = false;
        --count;
        return true;
    }

    void clear() {
        std::vector<Slot>().swap(slots);
        count = 0;
        mask = 0;
    }

    // Calls visit(key, value) for every entry, in no particular order; the
    // visit must not change the table.
    template <class Visit>
    void forEach(Visit visit) const {
        for (const Slot &slot : slots) {
            if (slot.used) visit(slot.key, slot.value);
        }
    }

private:
    struct Slot {
        Key key{};
        Value value{};
        bool used = false;
    };

    std::size_t home(const Key &key) const { return Hash()(key) & mask; }

    void grow() {
        std::vector<Slot> old;
        old.swap(slots);
        slots.resize(old.empty() ? 16 : old.size() * 2);
        mask = slots.size() - 1;
        count = 0;
        for (const Slot &slot : old) {
            if (slot.used) insert(slot.key, slot.value);
        }
    }

    std::vector<Slot> slots;
    std::size_t count = 0;
    std::size_t mask = 0;
};

#endif
