#include "objects/oObjectArena.h"

#include <cstdint>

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

// The prefix: the arena the object came from (null: the heap), then its size.
struct Prefix {
    oObjectArena *arena;
    std::size_t size;
};

Prefix &prefixOf(void *object) {
    return *reinterpret_cast<Prefix *>(static_cast<char *>(object) - oObjectArena::PREFIX);
}
}  // namespace

const std::size_t oObjectArena::PREFIX;
const std::size_t oObjectArena::LARGEST;

static_assert(sizeof(Prefix) <= oObjectArena::PREFIX, "the prefix holds the arena's address and the size");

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
    prefixOf(object) = Prefix{arena, bytes};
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
    Block *block = static_cast<Block *>(oMemoryManager::alloc(static_cast<unsigned long>(size), kAllocTag));
    block->previous = blocks;
    block->size = size;
    blocks = block;
    next = reinterpret_cast<char *>(block) + header;
    end = reinterpret_cast<char *>(block) + size;
}

unsigned long oObjectArena::getBlockCount() const {
    unsigned long count = 0;
    for (const Block *block = blocks; block != nullptr; block = block->previous) ++count;
    return count;
}
