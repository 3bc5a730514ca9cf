/*
 * Keeps variable-length records behind headers in one segment file and the free spaces between
 * them in a second file, with an in-memory hole index that mirrors the second. insertRecord reuses
 * the first hole that fits or appends, and delRecord either closes the freed space by shifting
 * nearby records with moveBlock or lists it as a new hole. moveBlock checks each moved record
 * against its reference entry in the owning storage, re-points those entries, then copies the
 * bytes. Every hole-list change goes through changeHoles, which changes the file first and marks
 * the index stale when the two may disagree. Searches rebuild a stale index first, so create or
 * open must run before any record call.
 */
#include "storage/oDataSeg.h"

#include <new>

#include "core/d_Error.h"
#include "storage/oRefSeg.h"
#include "storage/oStorage.h"

// Fixed little-endian words give the stored header the same bytes on every host.
void oDataSeg::Header::encode(char *bytes) const {
    oLittleEndian::put32(bytes + HEADER_REF_SEG, refSeg);
    oLittleEndian::put32(bytes + HEADER_RECORD_NO, recordNo);
    oLittleEndian::put32(bytes + HEADER_PAYLOAD_SIZE, size);
}

oDataSeg::Header oDataSeg::Header::decode(const char *bytes) {
    return {oLittleEndian::get32(bytes + HEADER_REF_SEG), oLittleEndian::get32(bytes + HEADER_RECORD_NO),
            oLittleEndian::get32(bytes + HEADER_PAYLOAD_SIZE)};
}

void oDataSeg::Hole::encode(char *bytes) const {
    oLittleEndian::put32(bytes + HOLE_POSITION, position);
    oLittleEndian::put32(bytes + HOLE_LENGTH, size);
}

oDataSeg::Hole oDataSeg::Hole::decode(const char *bytes) {
    return {oLittleEndian::get32(bytes + HOLE_POSITION), oLittleEndian::get32(bytes + HOLE_LENGTH)};
}

oDataSeg::oDataSeg(oStorage *owner)
    : headerBuffer{0, 0, 0}, holeBuffer{0, 0}, owner(owner), strayHole(NONE), holeIndexStale(false) {}

void oDataSeg::create(const d_String &base, unsigned long dataStart, unsigned long dataStep, unsigned long holeStart,
                      unsigned long holeStep) {
    records.create(base + RECORD_SUFFIX, dataStart, dataStep);
    holes.create(base + HOLE_SUFFIX, holeStart, holeStep);
    indexHoles();
}

void oDataSeg::open(const d_String &base) {
    records.open(base + RECORD_SUFFIX);
    holes.open(base + HOLE_SUFFIX, HOLE_SIZE);
    indexHoles();
}

void oDataSeg::indexHoles() {
    // Marked stale before loading: if a read or an append throws part way, the next search
    // rebuilds the index instead of trusting a partial one.
    holeIndexStale = true;
    holeIndex.clear();
    strayHole = NONE;
    unsigned long count, used;
    getHoles(count);
    records.getFull(used);
    for (unsigned long i = 0; i < count; ++i) {
        char bytes[HOLE_SIZE];
        holes.get(i * HOLE_SIZE, HOLE_SIZE, bytes);
        Hole entry = Hole::decode(bytes);
        // Only the first hole ending past the used area is kept; with used = 100, a hole {90, 20}
        // ends at 110 and is recorded as stray.
        if (strayHole == NONE && entry.end() > used) strayHole = i;
        holeIndex.append(entry.position, entry.size);
    }
    holeIndexStale = false;
}

// Changes the hole file, then the index in step with it. A file change that
// fails part way may still have changed the list, and an index that cannot
// follow is rebuilt from the file before its next search.
template <class FileChange, class IndexChange>
void oDataSeg::changeHoles(FileChange fileChange, IndexChange indexChange) {
    try {
        // A failed file change may already have altered the list, so the index is marked for
        // rebuilding and the error goes on to the caller.
        fileChange();
    } catch (d_Error *) {
        holeIndexStale = true;
        throw;
    }
    try {
        // Only an allocation failure in the index is absorbed: the file is already changed and
        // stays the source the index is rebuilt from.
        indexChange();
    } catch (const std::bad_alloc &) {
        holeIndexStale = true;
    }
}

// A list that holds a hole outside the records is damaged: no search of it is
// trusted, so each one names the first such hole.
void oDataSeg::refuseStrayHole() {
    if (holeIndexStale) indexHoles();
    if (strayHole != NONE) oSegment::throwDamaged(d_String(" (hole ") + strayHole + " lies outside the records).");
}

void oDataSeg::checkRecord(unsigned long pos, unsigned long size, const char *operation) const {
    unsigned long used;
    records.getFull(used);
    // The record and its header must end inside the used area; with used = 100 and pos = 80, size
    // 8 passes (100 - 80 - 8 = 12) and size 9 fails. The subtraction runs only after fitsWithin
    // has passed.
    if (oSegment::fitsWithin(pos, size, used) && HEADER_SIZE <= used - pos - size) return;
    d_Error::raise(d_Error_SegmentRange, " (", operation, ")");
}

void oDataSeg::addRecord(unsigned long &pos, d_Binary &data) {
    // Set first so that a caller whose insert throws is left holding NONE rather than an earlier
    // position.
    pos = NONE;
    pos = insertRecord(headerBuffer, data);
}

unsigned long oDataSeg::insertRecord(const Header &header, const d_Binary &data) {
    // Computed wide so that a payload length near the 32-bit limit cannot wrap when the header is
    // added.
    unsigned long long need = static_cast<unsigned long long>(data.getLength()) + HEADER_SIZE;
    char bytes[HEADER_SIZE];
    header.encode(bytes);
    refuseStrayHole();
    unsigned long i = holeIndex.firstFit(need);
    if (i != NONE) {
        Hole found = readHole(i);
        unsigned long pos = found.position;
        records.set(pos, HEADER_SIZE, bytes);
        records.set(pos + HEADER_SIZE, data);
        // An exact fit drops the entry; otherwise the hole shrinks from the front: a hole {200,
        // 50} taking 30 bytes leaves the record at 200 and the hole at {230, 20}.
        if (found.size == need) {
            removeHole(i);
        } else {
            writeHole(i, Hole::of(found.position + need, found.size - need));
        }
        return pos;
    }
    // Header and payload in one addition: a header without its payload would
    // break the tiling of the file.
    unsigned long pos;
    records.add(pos, HEADER_SIZE, bytes, data.getLength(), data.data());
    return pos;
}

void oDataSeg::setRefPos(unsigned long pos, unsigned long refSeg, unsigned long recordNo, unsigned long size) {
    Header header = Header::of(refSeg, recordNo, size);
    writeHeader(pos, header);
    // The buffer takes the header only after the write succeeded.
    headerBuffer = header;
}

void oDataSeg::writeHeader(unsigned long pos, const Header &header) {
    // A size of 0 checks that the header itself lies inside the used area.
    checkRecord(pos, 0, "set");
    char bytes[HEADER_SIZE];
    header.encode(bytes);
    records.set(pos, HEADER_SIZE, bytes);
}

void oDataSeg::getRefPos(unsigned long pos) { headerBuffer = readHeader(pos); }

oDataSeg::Header oDataSeg::readHeader(unsigned long pos) const {
    checkRecord(pos, 0, "get");
    char bytes[HEADER_SIZE];
    records.get(pos, HEADER_SIZE, bytes);
    return Header::decode(bytes);
}

void oDataSeg::getRecord(unsigned long pos, unsigned long size, char *dst) {
    checkRecord(pos, size, "get");
    records.get(pos + HEADER_SIZE, size, dst);
}

void oDataSeg::getRecord(unsigned long pos, unsigned long size, d_Binary &dst) {
    checkRecord(pos, size, "get");
    records.get(pos + HEADER_SIZE, size, dst);
}

const char *oDataSeg::viewRecord(unsigned long pos, unsigned long size) const {
    checkRecord(pos, size, "get");
    return records.view(pos + HEADER_SIZE, size);
}

void oDataSeg::setRecord(unsigned long pos, d_Binary &data) {
    checkRecord(pos, data.getLength(), "set");
    records.set(pos + HEADER_SIZE, data);
}

void oDataSeg::delRecord(unsigned long pos, unsigned long size) {
    checkRecord(pos, size, "del");
    unsigned long long recLen = static_cast<unsigned long long>(size) + HEADER_SIZE;
    unsigned long long recEnd = pos + recLen;
    unsigned long used, count;
    records.getFull(used);
    getHoles(count);

    refuseStrayHole();
    unsigned long prevIndex = holeIndex.atOrBefore(pos), nextIndex = holeIndex.after(pos, used);
    Hole prev = prevIndex == NONE ? Hole{0, 0} : readHole(prevIndex);
    Hole next = nextIndex == NONE ? Hole{0, 0} : readHole(nextIndex);
    // A neighbouring hole reaching into the record means records and holes no longer tile the
    // file, so nothing is shifted.
    if ((prevIndex != NONE && prev.end() > pos) || (nextIndex != NONE && next.position < recEnd)) {
        oSegment::throwDamaged(d_String(" (a hole overlaps the record at ") + pos + ").");
    }

    // The live bytes between the previous hole's end (or the file start) and the record, and
    // between the record's end and the next hole (or the used end).
    unsigned long long gapBefore = prevIndex == NONE ? pos : pos - prev.end();
    unsigned long long gapAfter = (nextIndex == NONE ? used : next.position) - recEnd;
    // Records after the freed one slide down over it. With pos 100 and size 20 (32 bytes with
    // header), 68 bytes at 132 move to 100 and a next hole {200, 40} becomes {168, 72}.
    if (gapAfter <= defHoleOffset) {
        moveBlock(static_cast<unsigned long>(recEnd), static_cast<unsigned long>(gapAfter), pos);
        if (nextIndex == NONE) {
            // With no next hole the shifted tail now ends 32 bytes earlier, so the used area
            // shrinks by the whole record.
            records.del(static_cast<unsigned long>(recLen));
            return;
        }
        writeHole(nextIndex, Hole::of(next.position - recLen, next.size + recLen));
        compact(nextIndex, count);
    } else if (prevIndex != NONE && gapBefore <= defHoleOffset) {
        unsigned long prevEnd = static_cast<unsigned long>(prev.end());
        moveBlock(prevEnd, static_cast<unsigned long>(gapBefore), static_cast<unsigned long>(prevEnd + recLen));
        writeHole(prevIndex, Hole::of(prev.position, prev.size + recLen));
        compact(prevIndex, count);
    } else {
        newHole(count, pos, static_cast<unsigned long>(recLen));
    }
}

void oDataSeg::compact(unsigned long index, unsigned long count) {
    Hole merged = readHole(index);
    unsigned long used;
    records.getFull(used);
    // The list is in insertion order, so other holes may lie inside the range
    // to be shifted; shifting them would walk their stale bytes as records.
    // Such a merge is skipped: the holes stay as they are, which is still valid.
    if (index == count - 1) {
        unsigned long long tail = used - merged.end();
        if (tail > defHoleOffset || holeIndex.startsIn(merged.end(), used, index, NONE)) return;
        moveBlock(static_cast<unsigned long>(merged.end()), static_cast<unsigned long>(tail), merged.position);
        // After the tail slid down, the hole's bytes are the last of the used area and are cut off
        // with its entry.
        records.del(merged.size);
        changeHoles([&] { holes.del(HOLE_SIZE); }, [&] { holeIndex.remove(index); });
        return;
    }
    Hole following = readHole(index + 1);
    // List entries are in insertion order, so the next entry may lie before this hole; no merge is
    // tried then.
    if (following.position < merged.end()) return;
    unsigned long long gap = following.position - merged.end();
    if (gap > defHoleOffset || holeIndex.startsIn(merged.end(), following.position, index, index + 1)) return;
    // Shifting the live gap up by the following hole's size leaves both free spaces as one run
    // starting at merged.position.
    moveBlock(static_cast<unsigned long>(merged.end()), static_cast<unsigned long>(gap),
              static_cast<unsigned long>(merged.end() + following.size));
    merged.size += following.size;
    // Removed before the rewrite: taking out entry index + 1 leaves entry index at its slot.
    removeHole(index + 1);
    writeHole(index, merged);
}

void oDataSeg::checkBlock(const char *block, unsigned long len, unsigned long from) {
    // Reference segments are reached only through the storage that owns this segment.
    if (owner == nullptr) oSegment::throwDamaged(" (records cannot be moved without their storage).");
    for (unsigned long long offset = 0; offset < len;) {
        if (offset + HEADER_SIZE > len) oSegment::throwDamaged(" (a record header crosses the end of the block).");
        Header header = Header::decode(block + offset);
        unsigned long long end = offset + HEADER_SIZE + header.size;
        if (end > len) oSegment::throwDamaged(" (a record crosses the end of the block).");
        oRefSeg::Entry entry = owner->getRef(header.refSeg)->readEntry(header.recordNo);
        // Each record must have a live entry giving this position, this size and this data
        // segment; any mismatch refuses the whole move.
        if (entry.inUse == 0 || entry.position != from + offset || entry.size != header.size ||
            owner->getData(entry.dataSeg) != this) {
            d_Error::raise(d_Error_BlockMove, " (id=", static_cast<unsigned long>(header.refSeg),
                           " pos=", static_cast<unsigned long>(header.recordNo),
                           entry.inUse == 0 ? ") deleted." : ") does not point at the record.");
        }
        offset = end;
    }
}

void oDataSeg::repointBlock(const char *block, unsigned long len, unsigned long to) {
    for (unsigned long long offset = 0; offset < len;) {
        Header header = Header::decode(block + offset);
        oRefSeg *ref = owner->getRef(header.refSeg);
        oRefSeg::Entry entry = ref->readEntry(header.recordNo);
        // Only the position changes; the in-use flag, data segment and size are written back as
        // read.
        ref->writeEntry(header.recordNo,
                        oRefSeg::Entry::of(entry.inUse != 0, entry.dataSeg, to + offset, entry.size));
        offset += HEADER_SIZE + header.size;
    }
}

void oDataSeg::moveBlock(unsigned long from, unsigned long len, unsigned long to) {
    // An empty run or a move onto itself changes nothing and skips the checks.
    if (len == 0 || from == to) return;
    try {
        // Read in place: re-pointing writes only reference files, so the
        // block stays where it is until the copy.
        const char *block = records.view(from, len);
        checkBlock(block, len, from);
        repointBlock(block, len, to);
        records.copy(from, to, len);
    } catch (d_Error *caught) {
        // Any error from checking, re-pointing or copying is raised again as a block-move error
        // carrying the caught one and the moved range.
        d_Error::raise(d_Error_BlockMove, d_Error::Owned(caught), " (from=", from, " to=", to, " size=", len, ").");
    }
}

void oDataSeg::newHole(unsigned long, unsigned long pos, unsigned long size) {
    char bytes[HOLE_SIZE];
    Hole entry = Hole::of(pos, size);
    entry.encode(bytes);
    unsigned long at;
    // New entries go at the end of both the file and the index, keeping insertion order.
    changeHoles([&] { holes.add(at, HOLE_SIZE, bytes); }, [&] { holeIndex.append(entry.position, entry.size); });
}

void oDataSeg::writeHole(unsigned long index, const Hole &entry) {
    char bytes[HOLE_SIZE];
    entry.encode(bytes);
    changeHoles([&] { holes.set(index * HOLE_SIZE, HOLE_SIZE, bytes); },
                [&] { holeIndex.update(index, entry.position, entry.size); });
}

void oDataSeg::removeHole(unsigned long index) {
    unsigned long count;
    getHoles(count);
    // Entries after index each move down one slot in the file before the index drops the same
    // entry.
    changeHoles([&] { holes.move((index + 1) * HOLE_SIZE, index * HOLE_SIZE, (count - index - 1) * HOLE_SIZE); },
                [&] { holeIndex.remove(index); });
}

void oDataSeg::getHole(unsigned long index) { holeBuffer = readHole(index); }

oDataSeg::Hole oDataSeg::readHole(unsigned long index) const {
    unsigned long count;
    getHoles(count);
    if (index >= count) oSegment::throwDamaged(" (get)");
    char bytes[HOLE_SIZE];
    holes.get(index * HOLE_SIZE, HOLE_SIZE, bytes);
    Hole entry = Hole::decode(bytes);
    unsigned long used;
    records.getFull(used);
    // Each read applies the same bound as indexHoles, so a stray hole is reported even when found
    // by index.
    if (entry.end() > used) oSegment::throwDamaged(d_String(" (hole ") + index + " lies outside the records).");
    return entry;
}

void oDataSeg::getHoles(unsigned long &count) const {
    unsigned long used;
    holes.getFull(used);
    // Whole entries only: 20 used bytes give 2 holes.
    count = used / HOLE_SIZE;
}

void oDataSeg::getFull(unsigned long &used) const { records.getFull(used); }

const char *oDataSeg::viewArea(unsigned long &used) const {
    records.getFull(used);
    return records.view(0, used);
}

void oDataSeg::getDirect(unsigned long pos, char *&ptr) const { records.getDirect(pos, ptr); }

void oDataSeg::sync() {
    records.sync();
    holes.sync();
}
