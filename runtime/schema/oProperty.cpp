/*
 * Builds one data member of kind 0 of a class description from the memory and record offsets its
 * caller worked out, keeping the embedded interface it was given.
 */
#include "schema/oProperty.h"

#include "schema/oInterface.h"

oProperty::oProperty(const char *name, types type, persistent pers, oInterface *embedded, unsigned long memoryOffset,
                     unsigned long streamOffset)
    : oMember(0, name, type, pers) {
    mOffset = static_cast<std::uint32_t>(memoryOffset);
    // An embedded object with a known interface takes that interface's embedded size; any other
    // member takes its type's memory size, which for tObject is 0.
    mSize = static_cast<std::uint32_t>(embedded != nullptr && type == tObject ? embedded->getEmbeddedSize()
                                                                              : oMember::getMemorySize(type));
    if (pers == PERSISTENT) {
        pOffset = static_cast<std::uint32_t>(streamOffset);
        pSize = static_cast<std::uint32_t>(oMember::getStreamSize(type));
    }
    embInterface = embedded;
}
