#include "storage/oRefSeg.h"

#include <cstring>

#include "core/d_Error.h"

const char *const oRefSeg::defRefExt = "rd";
const char *const oRefSeg::defGhostExt = "rg";

oRefSeg::oRefSeg() : ghostBuffer(0), entryBuffer{0, 0, 0, 0} {}

d_String oRefSeg::fileName(const d_String &base, const char *ext) { return base + ".e" + ext; }

void oRefSeg::create(const d_String &base, unsigned long refStart, unsigned long refStep,
                     unsigned long ghostStart, unsigned long ghostStep) {
    refs.create(fileName(base, defRefExt), refStart, refStep);
    ghosts.create(fileName(base, defGhostExt), ghostStart, ghostStep);
}

void oRefSeg::open(const d_String &base) {
    refs.open(fileName(base, defRefExt), ENTRY_SIZE);
    ghosts.open(fileName(base, defGhostExt), GHOST_SIZE);
}

void oRefSeg::encode(char *bytes) const {
    std::memset(bytes, 0, ENTRY_SIZE);
    bytes[ENTRY_IN_USE] = static_cast<char>(entryBuffer.inUse);
    oLittleEndian::put32(bytes + ENTRY_DATA_SEG, entryBuffer.dataSeg);
    oLittleEndian::put32(bytes + ENTRY_POSITION, entryBuffer.position);
    oLittleEndian::put32(bytes + ENTRY_PAYLOAD_SIZE, entryBuffer.size);
}

void oRefSeg::getRecord(unsigned long n) {
    char bytes[ENTRY_SIZE];
    // n * 20 could wrap around on a 32-bit build and land on another entry.
    if (n >= oSegment::LARGEST_FILE / ENTRY_SIZE) {
        d_Error::raise(d_Error_SegmentRange, " (get)");
    }
    refs.get(n * ENTRY_SIZE, ENTRY_SIZE, bytes);
    entryBuffer.inUse = static_cast<std::uint8_t>(bytes[ENTRY_IN_USE]);
    entryBuffer.dataSeg = oLittleEndian::get32(bytes + ENTRY_DATA_SEG);
    entryBuffer.position = oLittleEndian::get32(bytes + ENTRY_POSITION);
    entryBuffer.size = oLittleEndian::get32(bytes + ENTRY_PAYLOAD_SIZE);
}

void oRefSeg::setRecord(unsigned long n) {
    char bytes[ENTRY_SIZE];
    encode(bytes);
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
    if (number < count) refs.get(static_cast<unsigned long>(number) * ENTRY_SIZE + ENTRY_IN_USE, 1, &flag);
    if (flag == 0) return;
    d_Error::raise(d_Error_SegmentRange, " (ghost ", static_cast<unsigned long>(number), " is not a deleted entry).");
}

void oRefSeg::addRecord(unsigned long &n) {
    n = NONE;
    unsigned long ghostBytes;
    ghosts.getFull(ghostBytes);
    if (ghostBytes != 0) {
        char top[GHOST_SIZE];
        ghosts.get(ghostBytes - GHOST_SIZE, GHOST_SIZE, top);
        std::uint32_t recycled = oLittleEndian::get32(top);
        checkGhost(recycled);
        char bytes[ENTRY_SIZE];
        encode(bytes);
        refs.set(static_cast<unsigned long>(recycled) * ENTRY_SIZE, ENTRY_SIZE, bytes);
        ghosts.del(GHOST_SIZE);
        n = recycled;
        return;
    }
    char bytes[ENTRY_SIZE];
    encode(bytes);
    unsigned long pos;
    refs.add(pos, ENTRY_SIZE, bytes);
    n = pos / ENTRY_SIZE;
}

void oRefSeg::delRecord(unsigned long n) {
    entryBuffer.inUse = 0;
    // Push first: if the ghost file cannot grow, the entry stays in use and no
    // number is lost; a pushed number always names a deleted entry afterwards.
    char number[GHOST_SIZE];
    oLittleEndian::put32(number, static_cast<std::uint32_t>(n));
    unsigned long count;
    getFull(count);
    if (n >= count) {
        d_Error::raise(d_Error_SegmentRange, " (set)");
    }
    unsigned long pos;
    ghosts.add(pos, GHOST_SIZE, number);
    setRecord(n);
}

void oRefSeg::makeRoomForGhost() { ghosts.reserve(GHOST_SIZE); }

void oRefSeg::getGhost(unsigned long i) {
    char bytes[GHOST_SIZE];
    if (i >= oSegment::LARGEST_FILE / GHOST_SIZE) {
        d_Error::raise(d_Error_SegmentRange, " (get)");
    }
    ghosts.get(i * GHOST_SIZE, GHOST_SIZE, bytes);
    ghostBuffer = oLittleEndian::get32(bytes);
}

void oRefSeg::getFull(unsigned long &count) const {
    unsigned long used;
    refs.getFull(used);
    count = used / ENTRY_SIZE;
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
