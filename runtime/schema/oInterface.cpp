/*
 * Builds the layout figures of an interface as bases are added: the padded and aligned memory
 * size, and the unpadded record size. It also looks members up by name through the bases.
 */
#include "schema/oInterface.h"

#include <cstring>

oInterface::oInterface(const char *name, long kind)
    : name(name),
      id(0),
      mSize(0),
      pSize(0),
      members(64, -1),
      bases(64, -1),
      domain(nullptr),
      refSegStart(DEFAULT_SEG_SIZE),
      refSegStep(DEFAULT_SEG_SIZE),
      kind(static_cast<std::int32_t>(kind)),
      mAlign(1) {}

// Only the members are deleted here; the base interfaces are not.
oInterface::~oInterface() { members.deleteAll(); }

void oInterface::alignMemory(unsigned long alignment) {
    // Example: mSize 10 with alignment 8 gives 10 % 8 = 2, so 6 bytes are added and mSize becomes
    // 16.
    if (alignment > 1 && mSize % alignment != 0) mSize += static_cast<std::uint32_t>(alignment - mSize % alignment);
}

void oInterface::widenAlignment(unsigned long alignment) {
    if (alignment > mAlign) mAlign = static_cast<std::uint32_t>(alignment);
}

unsigned long oInterface::getEmbeddedSize() const {
    unsigned long size = mSize;
    // mAlign starts at 1, so the modulo never divides by zero; mSize 13 with mAlign 4 gives 16.
    if (size % mAlign != 0) size += mAlign - size % mAlign;
    return size;
}

void oInterface::addBase(oInterface *base) {
    if (base == nullptr) return;
    bases.insert_i(base, bases.getCount());
    // A further base starts at the next offset its alignment allows; the first
    // one starts at 0 and its members keep their offsets.
    alignMemory(base->getMemoryAlignment());
    widenAlignment(base->getMemoryAlignment());
    // Record sizes add up with no padding; only the memory size is aligned, so after a 12-byte
    // base a base aligned to 8 starts at 16.
    mSize += base->mSize;
    pSize += base->pSize;
}

oMember *oInterface::searchMember(const char *memberName) const {
    oMember *found = members.searchByName(memberName);
    // Looks only one level into the bases, unlike searchInheritedMember.
    for (unsigned long i = 0; found == nullptr && i < bases.getCount(); ++i) {
        found = bases[i]->members.searchByName(memberName);
    }
    return found;
}

oMember *oInterface::searchInheritedMember(const char *memberName) const {
    oMember *found = members.searchByName(memberName);
    for (unsigned long i = 0; found == nullptr && i < bases.getCount(); ++i) {
        found = bases[i]->searchInheritedMember(memberName);
    }
    return found;
}
