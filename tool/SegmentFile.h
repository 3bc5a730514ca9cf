#ifndef TALVOR_TOOL_SEGMENTFILE_H
#define TALVOR_TOOL_SEGMENTFILE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/oSegment.h"

// The bytes of one segment file read into memory with plain reads: the tool
// looks at files without mapping them, so a damaged or cut file cannot stop
// it, and nothing it does can write to them. The segment header (oSegment)
// is checked against the file as oSegment::open checks it, but a file that
// fails the check tells why and offers no data instead of raising.
class SegmentFile {
public:
    enum Kind { REFERENCES, GHOSTS, RECORDS, HOLES };

    // The size of the items a file of that kind holds (1 for records).
    static unsigned long unitOf(Kind kind);
    static constexpr Kind KINDS[] = {REFERENCES, GHOSTS, RECORDS, HOLES};
    // The suffix of a file of that kind after its segment's base name.
    static const char *extensionOf(Kind kind);

    SegmentFile() = default;
    // Asked about a file longer than its header says: true when another
    // process is writing, whose commit grows files ahead (the bytes past the
    // capacity are not the segment's yet, and are left out). Null: never.
    static void setGrowthAheadCheck(std::function<bool()> check);
    // Reads the file; a missing or unreadable file is noted in problem().
    void load(const std::string &path, Kind kind);

    bool exists() const { return present; }
    // The header fits the file: data may be read.
    bool usable() const { return present && trouble.empty(); }
    const std::string &problem() const { return trouble; }
    const std::string &path() const { return filePath; }
    Kind kind() const { return fileKind; }
    unsigned long long fileSize() const { return bytes.size(); }
    std::uint32_t capacity() const { return headerWord(oSegment::CAPACITY); }
    // Bytes in use; 0 for a file that is not usable.
    std::uint32_t used() const { return usable() ? headerWord(oSegment::USED) : 0; }
    std::uint32_t step() const { return headerWord(oSegment::STEP); }
    const std::vector<char> &all() const { return bytes; }

    // True when [pos, pos + len) lies inside the used area.
    bool holds(unsigned long long pos, unsigned long long len) const { return pos <= used() && len <= used() - pos; }
    // The byte at a position of the data area (which holds() must cover).
    const char *at(unsigned long pos) const { return bytes.data() + oSegment::HEADER_SIZE + pos; }
    std::uint32_t word(unsigned long pos) const;

private:
    std::uint32_t headerWord(oSegment::words at) const;
    void checkHeader();

    std::string filePath;
    Kind fileKind = RECORDS;
    bool present = false;
    std::string trouble;
    std::vector<char> bytes;
};

#endif
