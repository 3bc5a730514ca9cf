#ifndef TALVOR_OBJECTS_OOBJECTARENA_H
#define TALVOR_OBJECTS_OOBJECTARENA_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// Memory for the persistent objects of one transaction, cut from large
// blocks and given back to the heap in one go. A transaction that loads or
// creates many objects frees them all when it ends; one by one, the heap
// spends more time merging the freed blocks than the transaction spent on
// everything else.
//
// Every object, from an arena or from the heap, is preceded by a prefix that
// says where it came from, so that release() takes any of them, and that
// keeps a number for the object's owner (its transaction keeps there where
// in its list the object is, and finds it without a table). An arena
// lives until its owner has retired it and every object it gave has been
// released: an object the transaction let go of (deleted, or kept by a
// transient collection) stays valid after the transaction ends.
//
// Only the owner's thread allocates; objects may be released by any thread.
class oObjectArena {
public:
    oObjectArena();
    oObjectArena(const oObjectArena &) = delete;
    oObjectArena &operator=(const oObjectArena &) = delete;

    // Memory for an object of `size` bytes, aligned for any object: from the
    // arena when one is given and the object is small beside its blocks,
    // else from the heap. 3300 when exhausted.
    static void *allocate(oObjectArena *arena, std::size_t size);
    // Bytes that belong to an object of the arena (the buffers of its
    // members), aligned as objects are; they go with the arena, never alone.
    // Only the owner's thread takes them. 3300 when exhausted.
    void *takeBytes(std::size_t size);
    // Gives back what allocate() returned, wherever it came from; null does nothing.
    static void release(void *object);

    // The owner lets go; the arena goes once nothing it gave is in use.
    void retire();

    // The owner's number in the prefix of an object allocate() gave; 0 at first.
    static std::uint32_t &slotOf(void *object);
    // Whether the address lies in this arena's blocks where an object it gave
    // may start, so that its prefix can be read; any address may be asked,
    // including one inside an object or of memory long released. Only the
    // owner's thread asks.
    bool contains(const void *address) const;
    // The owner's number in the prefix before an address contains() took:
    // whatever the bytes there hold when no object starts at it (also in an
    // object already released).
    static std::uint32_t peekSlot(const void *address);

    // Objects given and not yet released; for tests.
    unsigned long getLiveCount() const { return live.load() - (retired ? 0 : 1); }
    unsigned long getBlockCount() const;

    // What precedes every object: keeps the objects aligned as malloc's blocks are.
    static const std::size_t PREFIX = 16;
    // Objects larger than this come from the heap.
    static const std::size_t LARGEST = 16 * 1024;

private:
    struct Block {
        Block *previous;
        std::size_t size;
        // Where the objects of the block end, once the block is left.
        char *used;
    };
    // A transaction of a few objects takes one small block.
    static const std::size_t FIRST_BLOCK = 8 * 1024;
    static const std::size_t LAST_BLOCK = 1024 * 1024;

    ~oObjectArena();
    void *take(std::size_t bytes);
    void addBlock(std::size_t bytes);
    void dropOne();
    static bool inObjects(const char *start, const char *end, const char *address);

    Block *blocks;
    // The blocks by address, for contains().
    std::vector<Block *> byAddress;
    char *next;
    char *end;
    std::size_t nextBlockSize;
    bool retired;
    // Objects given and not released, plus one while the owner holds the arena.
    std::atomic<unsigned long> live;
};

#endif
