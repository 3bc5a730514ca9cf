#ifndef TALVOR_STORAGE_ODATASEG_H
#define TALVOR_STORAGE_ODATASEG_H

#include <cstdint>

#include "core/d_Binary.h"
#include "core/d_String.h"
#include "storage/oHoleIndex.h"
#include "storage/oSegment.h"

class oJournal;
class oStorage;

// Variable-length records in the file B.edd, each behind a 12-byte header
// {reference segment, record number, size} naming the reference entry that
// points at it, so that records can be moved and re-pointed without any other
// index. The free spaces between records are listed in B.edh as 8-byte
// entries {position, size}, in the order they were made. Records and holes
// tile the used area of the record file exactly.
class oDataSeg {
public:
    // The most bytes of live records ever shifted to close a freed space.
    static const unsigned long defHoleOffset = 4096;
    // The extensions of the segment's files: B + ".e" + defDataExt (B.edd)
    // holds the records of the segment with base name B, B + ".e" +
    // defHoleExt (B.edh) its hole list; the suffixes spell them out.
    static constexpr const char *defDataExt = "dd";
    static constexpr const char *defHoleExt = "dh";
    static constexpr const char *RECORD_SUFFIX = ".edd";
    static constexpr const char *HOLE_SUFFIX = ".edh";
    // Record header: three little-endian 32-bit words at these offsets.
    enum headerFields { HEADER_REF_SEG = 0, HEADER_RECORD_NO = 4, HEADER_PAYLOAD_SIZE = 8 };
    static constexpr unsigned long HEADER_SIZE = 12;
    // Hole entry: two little-endian 32-bit words at these offsets.
    enum holeFields { HOLE_POSITION = 0, HOLE_LENGTH = 4 };
    static constexpr unsigned long HOLE_SIZE = 8;
    static const unsigned long NONE = static_cast<unsigned long>(-1);

    // The stored words of a header and of a hole entry. of() takes the
    // values as the code computes them and narrows them to the stored width
    // in this one place: positions and sizes within a segment, numbers of a
    // reference segment and segment indexes all fit 32 bits.
    struct Header {
        std::uint32_t refSeg;
        std::uint32_t recordNo;
        std::uint32_t size;
        static Header of(unsigned long refSeg, unsigned long recordNo, unsigned long size) {
            return {static_cast<std::uint32_t>(refSeg), static_cast<std::uint32_t>(recordNo),
                    static_cast<std::uint32_t>(size)};
        }
        // The header as the record file stores it in HEADER_SIZE bytes, and back.
        static Header decode(const char *bytes);
        void encode(char *bytes) const;
    };
    struct Hole {
        std::uint32_t position;
        std::uint32_t size;
        unsigned long long end() const { return static_cast<unsigned long long>(position) + size; }
        static Hole of(unsigned long long position, unsigned long long size) {
            return {static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(size)};
        }
        // The entry as the hole file stores it in HOLE_SIZE bytes, and back.
        static Hole decode(const char *bytes);
        void encode(char *bytes) const;
    };

    explicit oDataSeg(oStorage *owner);

    void create(const d_String &base, unsigned long dataStart, unsigned long dataStep, unsigned long holeStart,
                unsigned long holeStep);
    void open(const d_String &base);

    // Stores the header and the payload (12 + data length bytes) in the first
    // hole that fits, or at the end; the record's position.
    unsigned long insertRecord(const Header &header, const d_Binary &data);
    // The header of the record at pos.
    Header readHeader(unsigned long pos) const;
    void writeHeader(unsigned long pos, const Header &header);
    // Hole `index` of the list; 3906 when there is none or it lies outside the
    // records.
    Hole readHole(unsigned long index) const;

    // The same through the header and hole buffers (header(), hole()).
    // addRecord stores the header buffer: the caller writes the real header
    // with setRefPos right after.
    void addRecord(unsigned long &pos, d_Binary &data);
    void setRefPos(unsigned long pos, unsigned long refSeg, unsigned long recordNo, unsigned long size);
    // Loads the header of the record at pos into the header buffer.
    void getRefPos(unsigned long pos);
    void getRecord(unsigned long pos, unsigned long size, char *dst);
    // Appends the payload to the buffer.
    void getRecord(unsigned long pos, unsigned long size, d_Binary &dst);
    // The payload where it lies in the mapping; valid until the segment
    // changes or is remapped.
    const char *viewRecord(unsigned long pos, unsigned long size) const;
    // Overwrites the payload in place; the size must be unchanged.
    void setRecord(unsigned long pos, d_Binary &data);
    // Frees the record: closes it up by shifting at most defHoleOffset bytes of
    // neighbouring records, or leaves a hole.
    void delRecord(unsigned long pos, unsigned long size);
    // Moves a run of whole records and re-points their reference entries.
    void moveBlock(unsigned long from, unsigned long len, unsigned long to);
    // Tries to merge hole `index` with the hole after it in the list, or with
    // the end of the records when it is the last entry.
    void compact(unsigned long index, unsigned long count);
    void newHole(unsigned long index, unsigned long pos, unsigned long size);

    // Loads hole `index` into the hole buffer.
    void getHole(unsigned long index);
    void getHoles(unsigned long &count) const;
    void getFull(unsigned long &used) const;
    // The `used` bytes of records and holes (each record from its header on)
    // where they lie in the mapping; valid until the segment next changes.
    const char *viewArea(unsigned long &used) const;
    void getDirect(unsigned long pos, char *&ptr) const;
    void sync();
    void displayHoles() {}
    void destroy() {}
    void setJournal(oJournal *journal) {
        records.setJournal(journal);
        holes.setJournal(journal);
    }
    // The files changed under the index (a journal put them back): the next
    // search rebuilds it.
    void reindexLater() { holeIndexStale = true; }

    Header &header() { return headerBuffer; }
    Hole &hole() { return holeBuffer; }
    const oSegment &recordFile() const { return records; }
    const oSegment &holeFile() const { return holes; }

private:
    void checkRecord(unsigned long pos, unsigned long size, const char *operation) const;
    void writeHole(unsigned long index, const Hole &entry);
    void removeHole(unsigned long index);
    // Loads the hole list into the index; notes the first hole that lies
    // outside the records, which every later search of the list reports.
    void indexHoles();
    // Also brings a stale index back in step first.
    void refuseStrayHole();
    template <class FileChange, class IndexChange>
    void changeHoles(FileChange fileChange, IndexChange indexChange);
    // Checks every record of the block against its reference entry before
    // anything is changed, so that a refused move leaves everything as it was.
    void checkBlock(const char *block, unsigned long len, unsigned long from);
    void repointBlock(const char *block, unsigned long len, unsigned long to);

    oSegment records;
    Header headerBuffer;
    Hole holeBuffer;
    oSegment holes;
    oStorage *owner;
    oHoleIndex holeIndex;  // mirrors the hole file; changed only after the file changed
    unsigned long strayHole;
    bool holeIndexStale;
};

#endif
