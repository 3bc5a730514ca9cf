#include "objects/oObjectArena.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>

#include "core/oMemoryManager.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TALVOR_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define TALVOR_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define TALVOR_POISON(address, size) ((void)(address), (void)(size))
#define TALVOR_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace {
const char *const kAllocTag = "oObjectArena";

std::size_t roundUp(std::size_t size) { return (size + oObjectArena::PREFIX - 1) & ~(oObjectArena::PREFIX - 1); }

// The prefix: the arena the object came from (null: the heap), the bytes it
// takes there with its prefix, and the owner's number.
struct Prefix {
    oObjectArena *arena;
    std::uint32_t size;
    std::uint32_t slot;
};

Prefix &prefixOf(void *object) {
    return *reinterpret_cast<Prefix *>(static_cast<char *>(object) - oObjectArena::PREFIX);
}
}  // namespace

const std::size_t oObjectArena::PREFIX;
const std::size_t oObjectArena::LARGEST;

static_assert(sizeof(Prefix) <= oObjectArena::PREFIX, "the prefix holds the arena's address, the size and a number");
static_assert(oObjectArena::LARGEST < 0xFFFFFFFFu, "the size of an object of an arena fits its prefix");

oObjectArena::oObjectArena()
    : blocks(nullptr), next(nullptr), end(nullptr), nextBlockSize(FIRST_BLOCK), retired(false), live(1) {}

oObjectArena::~oObjectArena() {
    while (blocks != nullptr) {
        Block *previous = blocks->previous;
        TALVOR_UNPOISON(blocks, blocks->size);
        oMemoryManager::free(blocks);
        blocks = previous;
    }
}

void *oObjectArena::allocate(oObjectArena *arena, std::size_t size) {
    std::size_t bytes = PREFIX + roundUp(size == 0 ? 1 : size);
    char *start;
    if (arena != nullptr && bytes <= LARGEST) {
        start = static_cast<char *>(arena->take(bytes));
        arena->live.fetch_add(1, std::memory_order_relaxed);
    } else {
        start = static_cast<char *>(oMemoryManager::alloc(static_cast<unsigned long>(bytes), kAllocTag));
        arena = nullptr;
    }
    void *object = start + PREFIX;
    TALVOR_UNPOISON(start, bytes);
    prefixOf(object) = Prefix{arena, static_cast<std::uint32_t>(bytes), 0};
    return object;
}

// A released object of an arena stays poisoned for the sanitizer, so that a
// use after release is caught as it would be for one from the heap.
void oObjectArena::release(void *object) {
    if (object == nullptr) return;
    Prefix prefix = prefixOf(object);
    if (prefix.arena == nullptr) {
        oMemoryManager::free(static_cast<char *>(object) - PREFIX);
    } else {
        TALVOR_POISON(static_cast<char *>(object) - PREFIX, prefix.size);
        prefix.arena->dropOne();
    }
}

void *oObjectArena::takeBytes(std::size_t size) {
    std::size_t bytes = roundUp(size == 0 ? 1 : size);
    void *taken = take(bytes);
    TALVOR_UNPOISON(taken, bytes);
    return taken;
}

std::uint32_t &oObjectArena::slotOf(void *object) { return prefixOf(object).slot; }

// The address may lie in an object the arena has poisoned on its release:
// reading the number there is meant, so the sanitizer does not check it.
#if defined(__SANITIZE_ADDRESS__)
__attribute__((no_sanitize("address")))
#endif
std::uint32_t
oObjectArena::peekSlot(const void *address) {
    return reinterpret_cast<const Prefix *>(static_cast<const char *>(address) - PREFIX)->slot;
}

// Whether an object may start at the address within the part of the block
// that objects took: after a prefix, on the alignment of objects.
bool oObjectArena::inObjects(const char *start, const char *end, const char *address) {
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(address);
    return at >= reinterpret_cast<std::uintptr_t>(start) + PREFIX && at < reinterpret_cast<std::uintptr_t>(end) &&
           (at & (PREFIX - 1)) == 0;
}

// The current block first: the object just made, or one of its neighbours,
// is what is asked for most. Then the block below the address, by bisection.
bool oObjectArena::contains(const void *address) const {
    const char *at = static_cast<const char *>(address);
    std::size_t header = roundUp(sizeof(Block));
    if (blocks == nullptr) return false;
    if (inObjects(reinterpret_cast<const char *>(blocks) + header, next, at)) return true;
    std::size_t low = 0, high = byAddress.size();
    while (low < high) {
        std::size_t middle = (low + high) / 2;
        if (std::less_equal<const void *>()(byAddress[middle], at)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == 0) return false;
    const Block *below = byAddress[low - 1];
    if (below == blocks) return false;  // the current block was checked above
    return inObjects(reinterpret_cast<const char *>(below) + header, below->used, at);
}

void oObjectArena::retire() {
    retired = true;
    dropOne();
}

void oObjectArena::dropOne() {
    if (live.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void *oObjectArena::take(std::size_t bytes) {
    if (static_cast<std::size_t>(end - next) < bytes) addBlock(bytes);
    void *taken = next;
    next += bytes;
    return taken;
}

// Blocks double up to a limit, so that a small transaction takes little and
// a large one few blocks. What is left of the current block is abandoned.
void oObjectArena::addBlock(std::size_t bytes) {
    std::size_t size = nextBlockSize;
    if (nextBlockSize < LAST_BLOCK) nextBlockSize *= 2;
    std::size_t header = roundUp(sizeof(Block));
    if (size < header + bytes) size = header + bytes;
    if (byAddress.size() == byAddress.capacity()) {
        try {
            byAddress.reserve(byAddress.empty() ? 16 : byAddress.size() * 2);
        } catch (const std::bad_alloc &) {
            oMemoryManager::raiseOutOfMemory(static_cast<unsigned long>(byAddress.size() * 2 * sizeof(Block *)));
        }
    }
    Block *block = static_cast<Block *>(oMemoryManager::alloc(static_cast<unsigned long>(size), kAllocTag));
    if (blocks != nullptr) blocks->used = next;
    block->previous = blocks;
    block->size = size;
    block->used = nullptr;
    blocks = block;
    byAddress.insert(std::upper_bound(byAddress.begin(), byAddress.end(), block, std::less<Block *>()), block);
    next = reinterpret_cast<char *>(block) + header;
    end = reinterpret_cast<char *>(block) + size;
}

unsigned long oObjectArena::getBlockCount() const {
    unsigned long count = 0;
    for (const Block *block = blocks; block != nullptr; block = block->previous) ++count;
    return count;
}
