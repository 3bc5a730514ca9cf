#include "core/oMemoryManager.h"

#include <cstdlib>

#include "core/d_Error.h"
#include "core/oFaultInjection.h"

// The size is written unsigned: the failing sizes are the large ones, which
// the signed rendering of numbers in messages would show as negative.
void oMemoryManager::raiseOutOfMemory(unsigned long size) {
    d_Error::raise(d_Error_OutOfMemory, " (size=", d_String(size), ").");
}

void oMemoryManager::require(bool granted) {
    if (!granted) d_Error::raise(d_Error_OutOfMemory);
}

void *oMemoryManager::alloc(unsigned long size, const char * /*tag*/) {
    void *block = oFaultInjection::fails(oFaultInjection::ALLOC) ? nullptr : std::malloc(size);
    if (block == nullptr && size != 0) raiseOutOfMemory(size);
    return block;
}

void *oMemoryManager::realloc(void *block, unsigned long size) {
    void *grown = oFaultInjection::fails(oFaultInjection::ALLOC) ? nullptr : std::realloc(block, size);
    if (grown == nullptr && size != 0) raiseOutOfMemory(size);
    return grown;
}

void oMemoryManager::free(void *block) { std::free(block); }
