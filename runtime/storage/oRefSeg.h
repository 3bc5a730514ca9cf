#ifndef TALVOR_STORAGE_OREFSEG_H
#define TALVOR_STORAGE_OREFSEG_H

#include <cstdint>

#include "core/d_String.h"
#include "storage/oSegment.h"

class oJournal;

// The stable numbers of one class's records: a table of 20-byte entries in
// the file B.erd, entry n at position n * 20, each telling where record n lies
// ({in use, padding, data segment, position, size, reserved}, little-endian
// words). Deleted numbers wait on a stack of 4-byte numbers in B.erg and are
// handed out again, most recently deleted first, unless the segment gives
// each number once (setNumbersGivenOnce): then a new entry always goes past
// the table and the stack only lists the deleted numbers. The files are the
// same either way. The value forms take and
// give entries; the buffer forms (getRecord, setRecord, addRecord, delRecord,
// getGhost) go through the entry and ghost buffers, shared scratch space of
// their caller, and are not re-entrant.
class oRefSeg {
public:
    // Entry: the in-use byte, three bytes of padding, then little-endian
    // 32-bit words at these offsets.
    enum entryFields {
        ENTRY_IN_USE = 0,
        ENTRY_DATA_SEG = 4,
        ENTRY_POSITION = 8,
        ENTRY_PAYLOAD_SIZE = 12,
        ENTRY_RESERVED = 16
    };
    static constexpr unsigned long ENTRY_SIZE = 20;
    static constexpr unsigned long GHOST_SIZE = 4;
    static const unsigned long NONE = static_cast<unsigned long>(-1);
    // The files of the segment with base name B: B.erd holds the entries,
    // B.erg the ghost stack.
    static constexpr const char *ENTRY_SUFFIX = ".erd";
    static constexpr const char *GHOST_SUFFIX = ".erg";

    // The stored fields of an entry. of() narrows the values as the code
    // computes them to the stored widths in this one place: segment indexes,
    // positions and sizes within a segment all fit 32 bits.
    struct Entry {
        std::uint8_t inUse;
        std::uint32_t dataSeg;
        std::uint32_t position;
        std::uint32_t size;
        static Entry of(bool inUse, unsigned long dataSeg, unsigned long position, unsigned long size) {
            return {static_cast<std::uint8_t>(inUse ? 1 : 0), static_cast<std::uint32_t>(dataSeg),
                    static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(size)};
        }
        // The entry as the table stores it in ENTRY_SIZE bytes, and back.
        static Entry decode(const char *bytes);
        void encode(char *bytes) const;
    };

    oRefSeg();

    void create(const d_String &base, unsigned long refStart, unsigned long refStep, unsigned long ghostStart,
                unsigned long ghostStep);
    void open(const d_String &base);

    // Entry n; a number past the end fails with 3906 " (get)".
    Entry readEntry(unsigned long n) const;
    // Writes entry n; 3906 " (set)" past the end of the table.
    void writeEntry(unsigned long n, const Entry &entry);
    // Whether a deleted number stays deleted for good instead of being handed
    // out again, so that an identifier kept past its object's deletion never
    // names a later object. Off at the start; not stored in the files.
    void setNumbersGivenOnce(bool once) { givenOnce = once; }
    bool getNumbersGivenOnce() const { return givenOnce; }

    // Stores the entry under a recycled or a new number; the number.
    unsigned long insertEntry(const Entry &entry);
    // The number insertEntry would give now, unchecked.
    unsigned long nextNumber() const;
    // Writes entry n as deleted (its other fields as given) and pushes n
    // onto the ghost stack.
    void removeEntry(unsigned long n, Entry entry);
    // Ghost i of the stack, counted from the bottom.
    std::uint32_t readGhost(unsigned long i) const;

    // The same through the entry and ghost buffers (entry(), ghost()).
    // Loads entry n into the entry buffer; a number past the end fails with 3906 " (get)".
    void getRecord(unsigned long n);
    // Writes the entry buffer as entry n.
    void setRecord(unsigned long n);
    // Stores the entry buffer under a recycled or a new number.
    void addRecord(unsigned long &n);
    // Marks entry n deleted (from the entry buffer) and pushes n onto the ghost stack.
    void delRecord(unsigned long n);
    // Grows the ghost file, if it is full, as the next delRecord would; after
    // it, delRecord cannot fail for want of room.
    void makeRoomForGhost();
    void getGhost(unsigned long i);

    void getFull(unsigned long &count) const;
    // The whole table of `count` entries where it lies in the mapping; valid
    // until the table next changes.
    const char *viewEntries(unsigned long &count) const;
    void getGhosts(unsigned long &count) const;
    void sync();
    void destroy() {}
    void setJournal(oJournal *journal) {
        refs.setJournal(journal);
        ghosts.setJournal(journal);
    }

    Entry &entry() { return entryBuffer; }
    std::uint32_t ghost() const { return ghostBuffer; }

private:
    // A ghost must name a deleted entry of this table; anything else is damage.
    void checkGhost(std::uint32_t number);

    oSegment ghosts;
    std::uint32_t ghostBuffer;
    Entry entryBuffer;
    oSegment refs;
    bool givenOnce = false;
};

#endif
