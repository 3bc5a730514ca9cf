#ifndef TALVOR_TOOL_DATABASEFILES_H
#define TALVOR_TOOL_DATABASEFILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "SegmentFile.h"
#include "storage/oDataSeg.h"
#include "storage/oRefSeg.h"

// The segment files of one database directory as read into memory: the
// reference and ghost files of every reference segment, in the order the
// database numbers them (System first, then one per class), and the record
// and hole files of data segment 0. Looks records up by reference segment
// and number as the storage engine does, decoding entries, record headers
// and holes with the engine's own codecs (oRefSeg, oDataSeg), but says what
// is wrong instead of failing.
class DatabaseFiles {
public:
    struct RefSegment {
        std::string base;  // the file name without extension
        SegmentFile entries;
        SegmentFile ghosts;
    };
    using Entry = oRefSeg::Entry;
    enum State { LIVE, DELETED, RESERVED, MISSING, DAMAGED };
    struct Record {
        State state = MISSING;
        const char *payload = nullptr;
        std::uint32_t size = 0;
        std::uint32_t position = 0;
        std::string problem;  // what is wrong, for MISSING and DAMAGED
    };
    // `dir` ends with its separator (or is empty for the working directory);
    // the bases name the reference segments in order, the first one is also
    // the data segment's.
    void load(const std::string &dir, const std::vector<std::string> &bases);

    const std::string &directory() const { return dir; }
    const std::vector<RefSegment> &refSegments() const { return refs; }
    const SegmentFile &records() const { return recordFile; }
    const SegmentFile &holes() const { return holeFile; }

    unsigned long entryCount(unsigned long ref) const;
    Entry entry(unsigned long ref, unsigned long number) const;
    unsigned long ghostCount(unsigned long ref) const;
    std::uint32_t ghost(unsigned long ref, unsigned long index) const;
    unsigned long holeCount() const { return holeFile.used() / oDataSeg::HOLE_SIZE; }
    oDataSeg::Hole hole(unsigned long index) const {
        return oDataSeg::Hole::decode(holeFile.at(index * oDataSeg::HOLE_SIZE));
    }
    // The header of the record at `pos` of the record file (holds() must cover it).
    oDataSeg::Header header(unsigned long pos) const { return oDataSeg::Header::decode(recordFile.at(pos)); }

    // Record `number` of reference segment `ref`, followed as a reader must:
    // the entry, then the header it points at, which must name it.
    Record record(unsigned long ref, unsigned long number) const;

private:
    std::string dir;
    std::vector<RefSegment> refs;
    SegmentFile recordFile;
    SegmentFile holeFile;
};

#endif
