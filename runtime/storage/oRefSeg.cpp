/*
 * Keeps the record-number table of one class in two segments: entries of ENTRY_SIZE bytes in the
 * .erd file, and a stack of freed numbers in the .erg file. insertEntry either pops the top ghost,
 * checks that it names a deleted entry and overwrites that entry, or appends a new entry when the
 * stack is empty or numbers are given once. removeEntry pushes the number first and then writes
 * the entry as deleted. The buffer forms wrap the value forms through entryBuffer and ghostBuffer.
 * create or open must come first, since every access goes through the two segments.
 */
#include "storage/oRefSeg.h"

#include <cstring>

#include "core/d_Error.h"

// Both buffers start zeroed, so entry() read before any getRecord gives a not-in-use entry whose
// words are all 0.
oRefSeg::oRefSeg() : ghostBuffer(0), entryBuffer{0, 0, 0, 0} {}

void oRefSeg::create(const d_String &base, unsigned long refStart, unsigned long refStep, unsigned long ghostStart,
                     unsigned long ghostStep) {
    refs.create(base + ENTRY_SUFFIX, refStart, refStep);
    ghosts.create(base + GHOST_SUFFIX, ghostStart, ghostStep);
}

void oRefSeg::open(const d_String &base) {
    // The item sizes make open refuse a table or stack whose used length would cut an entry or a
    // ghost in two.
    refs.open(base + ENTRY_SUFFIX, ENTRY_SIZE);
    ghosts.open(base + GHOST_SUFFIX, GHOST_SIZE);
}

void oRefSeg::Entry::encode(char *bytes) const {
    // Zeroing first leaves the padding and the reserved word as 0 in every stored entry.
    std::memset(bytes, 0, ENTRY_SIZE);
    bytes[ENTRY_IN_USE] = static_cast<char>(inUse);
    oLittleEndian::put32(bytes + ENTRY_DATA_SEG, dataSeg);
    oLittleEndian::put32(bytes + ENTRY_POSITION, position);
    oLittleEndian::put32(bytes + ENTRY_PAYLOAD_SIZE, size);
}

oRefSeg::Entry oRefSeg::Entry::decode(const char *bytes) {
    return {static_cast<std::uint8_t>(bytes[ENTRY_IN_USE]), oLittleEndian::get32(bytes + ENTRY_DATA_SEG),
            oLittleEndian::get32(bytes + ENTRY_POSITION), oLittleEndian::get32(bytes + ENTRY_PAYLOAD_SIZE)};
}

void oRefSeg::getRecord(unsigned long n) { entryBuffer = readEntry(n); }

oRefSeg::Entry oRefSeg::readEntry(unsigned long n) const {
    // Numbers from 4294967295 / 20 = 214748364 up are refused here; smaller ones still go through
    // get's check against used.
    char bytes[ENTRY_SIZE];
    // n * 20 could wrap around on a 32-bit build and land on another entry.
    if (n >= oSegment::LARGEST_FILE / ENTRY_SIZE) {
        d_Error::raise(d_Error_SegmentRange, " (get)");
    }
    refs.get(n * ENTRY_SIZE, ENTRY_SIZE, bytes);
    return Entry::decode(bytes);
}

void oRefSeg::setRecord(unsigned long n) { writeEntry(n, entryBuffer); }

void oRefSeg::writeEntry(unsigned long n, const Entry &entry) {
    char bytes[ENTRY_SIZE];
    entry.encode(bytes);
    unsigned long count;
    getFull(count);
    // Writing past the table would leave a gap of entries that were never written.
    if (n >= count) {
        d_Error::raise(d_Error_SegmentRange, " (set)");
    }
    refs.set(n * ENTRY_SIZE, ENTRY_SIZE, bytes);
}

void oRefSeg::checkGhost(std::uint32_t number) {
    unsigned long count;
    getFull(count);
    char flag = 1;
    // flag stays 1 for a number past the table, so such a ghost is refused like an entry still in
    // use.
    if (number < count) refs.get(static_cast<unsigned long>(number) * ENTRY_SIZE + ENTRY_IN_USE, 1, &flag);
    if (flag == 0) return;
    d_Error::raise(d_Error_SegmentRange, " (ghost ", static_cast<unsigned long>(number), " is not a deleted entry).");
}

void oRefSeg::addRecord(unsigned long &n) {
    // If insertEntry raises, n is left as NONE rather than as a number from an earlier call.
    n = NONE;
    n = insertEntry(entryBuffer);
}

unsigned long oRefSeg::nextNumber() const {
    unsigned long ghostBytes = 0;
    if (!givenOnce) ghosts.getFull(ghostBytes);
    if (ghostBytes != 0) {
        char top[GHOST_SIZE];
        ghosts.get(ghostBytes - GHOST_SIZE, GHOST_SIZE, top);
        return oLittleEndian::get32(top);
    }
    unsigned long used;
    refs.getFull(used);
    return used / ENTRY_SIZE;
}

unsigned long oRefSeg::insertEntry(const Entry &entry) {
    unsigned long ghostBytes = 0;
    // With numbers given once the stack is never read, so ghostBytes stays 0 and the entry is
    // appended.
    if (!givenOnce) ghosts.getFull(ghostBytes);
    if (ghostBytes != 0) {
        char top[GHOST_SIZE];
        ghosts.get(ghostBytes - GHOST_SIZE, GHOST_SIZE, top);
        std::uint32_t recycled = oLittleEndian::get32(top);
        checkGhost(recycled);
        char bytes[ENTRY_SIZE];
        entry.encode(bytes);
        refs.set(static_cast<unsigned long>(recycled) * ENTRY_SIZE, ENTRY_SIZE, bytes);
        // The ghost is popped only after its entry is written, so a failed write leaves the number
        // on the stack.
        ghosts.del(GHOST_SIZE);
        return recycled;
    }
    char bytes[ENTRY_SIZE];
    entry.encode(bytes);
    unsigned long pos;
    refs.add(pos, ENTRY_SIZE, bytes);
    // add gives the byte offset of the new entry, e.g. 60 for a table of three entries, which is
    // number 3.
    return pos / ENTRY_SIZE;
}

void oRefSeg::delRecord(unsigned long n) {
    entryBuffer.inUse = 0;
    removeEntry(n, entryBuffer);
}

void oRefSeg::removeEntry(unsigned long n, Entry entry) {
    entry.inUse = 0;
    // Push first: if the ghost file cannot grow, the entry stays in use and no
    // number is lost; a pushed number always names a deleted entry afterwards.
    char number[GHOST_SIZE];
    oLittleEndian::putWord(number, n);
    unsigned long count;
    getFull(count);
    // Checked before the push, so a number past the table never lands on the stack.
    if (n >= count) {
        d_Error::raise(d_Error_SegmentRange, " (set)");
    }
    unsigned long pos;
    ghosts.add(pos, GHOST_SIZE, number);
    writeEntry(n, entry);
}

void oRefSeg::makeRoomForGhost() { ghosts.reserve(GHOST_SIZE); }

void oRefSeg::getGhost(unsigned long i) { ghostBuffer = readGhost(i); }

std::uint32_t oRefSeg::readGhost(unsigned long i) const {
    char bytes[GHOST_SIZE];
    if (i >= oSegment::LARGEST_FILE / GHOST_SIZE) {
        d_Error::raise(d_Error_SegmentRange, " (get)");
    }
    ghosts.get(i * GHOST_SIZE, GHOST_SIZE, bytes);
    return oLittleEndian::get32(bytes);
}

void oRefSeg::getFull(unsigned long &count) const {
    unsigned long used;
    refs.getFull(used);
    count = used / ENTRY_SIZE;
}

const char *oRefSeg::viewEntries(unsigned long &count) const {
    getFull(count);
    return refs.view(0, count * ENTRY_SIZE);
}

void oRefSeg::getGhosts(unsigned long &count) const {
    unsigned long used;
    ghosts.getFull(used);
    count = used / GHOST_SIZE;
}

void oRefSeg::sync() {
    refs.sync();
    ghosts.sync();
}
