/*
 * Checks the segment files in the order run() keeps: each file's header first, then the holes,
 * then a walk over the record file, then each reference segment's entries and ghost stack.
 * checkHoles fills the sorted list of sound holes that walkRecords steps across. walkRecords fills
 * walked with the records it found where their entries point, and checkEntries reads that set, so
 * it must come after the walk. Each problem goes into findings under a file, position or record
 * name, and checking goes on; only a cut header or record ends the walk early.
 */
#include "StructureChecker.h"

#include <algorithm>

#include "OpenDatabase.h"

namespace {
// The suffix that follows a word such as "at" in a finding: at(40) gives " position 40".
std::string at(unsigned long long pos) { return " position " + std::to_string(pos); }
}  // namespace

StructureChecker::StructureChecker(const DatabaseFiles &files, Findings &findings, unsigned long numbered)
    : files(files), findings(findings), numbered(numbered), recordCount(0) {}

// Findings name a file by its last path component only.
std::string StructureChecker::fileName(const SegmentFile &file) const {
    return OpenDatabase::lastComponent(file.path());
}

// The segment's base name, '#', then the number: number 7 gives "<base>#7".
std::string StructureChecker::recordName(unsigned long ref, unsigned long number) const {
    return files.refSegments()[ref].base + "#" + std::to_string(number);
}

// Entries are checked only for numbered segments, since only their indexes match what records
// name; ghost stacks are checked for every segment.
void StructureChecker::run() {
    for (const DatabaseFiles::RefSegment &segment : files.refSegments()) {
        checkFile(segment.entries);
        checkFile(segment.ghosts);
    }
    checkFile(files.records());
    checkFile(files.holes());
    checkHoles();
    walkRecords();
    for (unsigned long ref = 0; ref < files.refSegments().size(); ++ref) {
        if (ref < numbered) checkEntries(ref);
        checkGhosts(ref);
    }
}

// An unusable file is reported once here; the later checks skip it through usable().
void StructureChecker::checkFile(const SegmentFile &file) {
    if (!file.usable()) findings.add(fileName(file), file.problem());
}

// Only holes that are non-empty and inside the used bytes go into holes; the others are reported
// and left out of the walk. A hole of 8 bytes at 100, with 104 bytes used, reaches past the end
// because 8 > 104 - 100 = 4. When the record file is not usable, used() is 0, so every non-empty
// hole is reported here.
void StructureChecker::checkHoles() {
    const SegmentFile &records = files.records();
    std::string name = fileName(files.holes());
    for (unsigned long i = 0; i < files.holeCount(); ++i) {
        oDataSeg::Hole hole = files.hole(i);
        std::uint32_t pos = hole.position;
        std::uint32_t size = hole.size;
        std::string where = name + " hole " + std::to_string(i);
        if (size == 0) {
            findings.add(where, "empty, at" + at(pos));
        } else if (!records.holds(pos, size)) {
            findings.add(where, std::to_string(size) + " bytes at" + at(pos) + " reach past the " +
                                    std::to_string(records.used()) + " used bytes of " + fileName(records));
        } else {
            holes.emplace_back(pos, size);
        }
    }
    // Sorting by (position, size) lets walkRecords meet the holes in file order.
    std::sort(holes.begin(), holes.end());
}

// Walks the used area from position 0. At each step it either steps over the hole that starts
// there or reads a record header and steps over the header and the record's size.
void StructureChecker::walkRecords() {
    const SegmentFile &records = files.records();
    if (!records.usable()) return;
    std::string name = fileName(records);
    unsigned long long pos = 0;
    std::size_t next = 0;
    while (pos < records.used()) {
        // Holes are sorted and pos only moves forward, so a hole starting behind pos lies inside
        // the record or hole before it.
        if (next < holes.size() && holes[next].first < pos) {
            findings.add(name + at(holes[next].first), "the hole of " + std::to_string(holes[next].second) +
                                                           " bytes overlaps the record or hole before it");
            ++next;
            continue;
        }
        // A hole (64, 16) met at pos 64 moves pos to 80.
        if (next < holes.size() && holes[next].first == pos) {
            pos += holes[next++].second;
            continue;
        }
        // A cut header or record ends the walk, because no later position can be found from it.
        if (!records.holds(pos, oDataSeg::HEADER_SIZE)) {
            findings.add(name + at(pos), "a record header is cut by the end of the " +
                                             std::to_string(records.used()) + " used bytes");
            return;
        }
        // pos stays below used(), a 32-bit count, so it fits unsigned long.
        unsigned long here = static_cast<unsigned long>(pos);
        oDataSeg::Header header = files.header(here);
        std::uint32_t size = header.size;
        // A record at 0 with size 20 needs HEADER_SIZE + 20 used bytes.
        if (!records.holds(pos + oDataSeg::HEADER_SIZE, size)) {
            findings.add(name + at(pos), "the record of " + std::to_string(size) +
                                             " bytes is cut short by the end of the " +
                                             std::to_string(records.used()) + " used bytes");
            return;
        }
        checkRecordOwner(here, header.refSeg, header.recordNo, size);
        pos += oDataSeg::HEADER_SIZE + size;
    }
    // Each step stays inside the used bytes, so a full walk ends exactly at used(). Any hole not
    // reached by then starts before that end and overlaps something. After an early return, these
    // holes are not reported.
    for (; next < holes.size(); ++next) {
        findings.add(name + at(holes[next].first), "the hole overlaps the record or hole before it");
    }
}

// Counts each record the walk reaches. The record is put in walked only when the entry it names is
// in use, in data segment 0, and points at this position with this size. An index past the
// numbered segments is damage only when every segment is numbered; otherwise nothing is said. When
// the entry file is unusable, the record is counted but not judged.
void StructureChecker::checkRecordOwner(unsigned long pos, std::uint32_t ref, std::uint32_t number,
                                        std::uint32_t size) {
    ++recordCount;
    std::string where = fileName(files.records()) + at(pos);
    if (ref >= numbered) {
        if (numbered == files.refSegments().size())
            findings.add(where,
                         "the record names reference segment " + std::to_string(ref) + ", which does not exist");
        return;
    }
    if (!files.refSegments()[ref].entries.usable()) return;
    if (number >= files.entryCount(ref)) {
        findings.add(where, "the record names " + recordName(ref, number) + ", past the end of its entries");
        return;
    }
    DatabaseFiles::Entry entry = files.entry(ref, number);
    if (entry.inUse != 0 && entry.dataSeg == 0 && entry.position == pos && entry.size == size) {
        walked.insert({ref, number});
        return;
    }
    findings.add(where, "the record names " + recordName(ref, number) +
                            (entry.inUse == 0 ? ", which is deleted" : ", whose entry points elsewhere") +
                            ": its bytes are lost");
}

// A linear scan over the sound holes. The end is widened to 64 bits so that position plus size
// cannot wrap: hole (100, 8) covers 100 to 107.
long StructureChecker::holeAround(unsigned long long pos) const {
    for (std::size_t i = 0; i < holes.size(); ++i) {
        if (holes[i].first <= pos && pos < static_cast<unsigned long long>(holes[i].first) + holes[i].second) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// record() classifies each entry. A damaged entry that points inside a hole gets a finding naming
// that hole; other damaged entries get record()'s own problem. A live entry the walk did not find
// in place points at something that is not a record start. Entries in other states are not
// reported.
void StructureChecker::checkEntries(unsigned long ref) {
    if (!files.refSegments()[ref].entries.usable() || !files.records().usable()) return;
    for (unsigned long number = 0; number < files.entryCount(ref); ++number) {
        DatabaseFiles::Record record = files.record(ref, number);
        std::string where = recordName(ref, number);
        if (record.state == DatabaseFiles::DAMAGED) {
            long hole = holeAround(record.position);
            if (hole >= 0) {
                findings.add(where, "its entry points at position " + std::to_string(record.position) +
                                        ", inside the hole at position " + std::to_string(holes[hole].first));
            } else {
                findings.add(where, record.problem);
            }
        } else if (record.state == DatabaseFiles::LIVE && walked.count({ref, number}) == 0) {
            findings.add(where, "its entry points at position " + std::to_string(record.position) +
                                    ", which is not the start of a record");
        }
    }
}

// Each ghost must name an existing deleted number not seen before; stacked collects those numbers.
// Ghosts past the count or in use are never added to stacked. Afterwards, each deleted number
// missing from stacked is reported.
void StructureChecker::checkGhosts(unsigned long ref) {
    const DatabaseFiles::RefSegment &segment = files.refSegments()[ref];
    if (!segment.entries.usable() || !segment.ghosts.usable()) return;
    std::string name = fileName(segment.ghosts);
    unsigned long count = files.entryCount(ref);
    std::set<std::uint32_t> stacked;
    for (unsigned long i = 0; i < files.ghostCount(ref); ++i) {
        std::uint32_t number = files.ghost(ref, i);
        std::string where = name + " ghost " + std::to_string(i);
        if (number >= count) {
            findings.add(
                where, "names number " + std::to_string(number) + ", past the " + std::to_string(count) + " entries");
        } else if (files.entry(ref, number).inUse != 0) {
            findings.add(where, "names " + recordName(ref, number) + ", which is in use");
        } else if (!stacked.insert(number).second) {
            findings.add(where, "names " + recordName(ref, number) + " a second time");
        }
    }
    for (unsigned long number = 0; number < count; ++number) {
        if (files.entry(ref, number).inUse == 0 && stacked.count(static_cast<std::uint32_t>(number)) == 0) {
            findings.add(recordName(ref, number), "deleted, but not on the ghost stack: the number is never reused");
        }
    }
}
