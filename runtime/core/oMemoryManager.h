#ifndef TALVOR_CORE_OMEMORYMANAGER_H
#define TALVOR_CORE_OMEMORYMANAGER_H

#include <new>
#include <utility>

// Raw memory for buffers, slot blocks, records and persistent objects.
// An exhausted allocator becomes d_Error_OutOfMemory (3300) instead of a null
// pointer, so callers never test for null. Blocks are released with free().
class oMemoryManager {
public:
    static void *alloc(unsigned long size, const char *tag);
    static void *realloc(void *block, unsigned long size);
    static void free(void *block);

    // `new T(args...)` (released with delete) and `new T[count]` (released
    // with delete[]) for the runtime's own objects: an exhausted allocator,
    // in the object's constructor too, is d_Error_OutOfMemory here as well, so
    // callers meet one kind of exception.
    template <class T, class... Args>
    static T *create(Args &&...args) {
        try {
            return new T(std::forward<Args>(args)...);
        } catch (const std::bad_alloc &) {
            raiseOutOfMemory(sizeof(T));
        }
    }
    template <class T>
    static T *createArray(unsigned long count) {
        try {
            return new T[count];
        } catch (const std::bad_alloc &) {
            raiseOutOfMemory(count);
        }
    }

    // Raises d_Error_OutOfMemory for a request of `size` bytes.
    [[noreturn]] static void raiseOutOfMemory(unsigned long size);
    // The containers report room they could not get as false (`insert_i`,
    // `assign`, ...); their callers pass that here, which raises
    // d_Error_OutOfMemory for it.
    static void require(bool granted);
};

#endif
