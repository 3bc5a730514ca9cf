#ifndef TALVOR_STORAGE_OSUPERJOURNAL_H
#define TALVOR_STORAGE_OSUPERJOURNAL_H

#include <cstdint>
#include <vector>

#include "core/d_String.h"
#include "storage/oFile.h"

// The super-journal of one unit of change over several databases: a small
// file that names the rollback journal of every member and holds the one
// commit point of them all. It is written and made durable before any member
// journal is complete; each member journal then names it (its path and id)
// before that journal's record count marks it complete, so a complete member
// journal whose super-journal is gone or cleared can only be one left behind
// after the commit point. Clearing its header is the commit point; the member
// journals are cleared after it, and it is removed last.
//
// Recovery of any member decides the same way: a complete journal naming a
// super-journal that is there and whole is played back (the unit never
// reached its commit point); one naming a super-journal that is gone or
// cleared is discarded (it did). The super-journal is removed once none of
// the journals it names still holds a unit.
//
// The file <first member's dir>System.super-<id as 8 hex digits>, little-
// endian words:
//
//   header, 24 bytes   "TLVSUPJ1" | version 1 | id | members | checksum
//   members, each      length L | L bytes: the absolute path of a member journal
//   checksum: CRC-32 of the header's first 20 bytes and every member entry.
// A cleared header (24 zero bytes) holds no unit.
class oSuperJournal {
public:
    static const char *const FILE_PREFIX;  // "System.super-"
    static const unsigned long HEADER_SIZE = 24;

    oSuperJournal();
    ~oSuperJournal();
    oSuperJournal(const oSuperJournal &) = delete;
    oSuperJournal &operator=(const oSuperJournal &) = delete;

    // Writes the super-journal beside the first member journal (paths as the
    // journals were opened) and makes it durable with its directory entry.
    void create(const std::vector<d_String> &memberJournals);
    bool isOpen() const { return file.isOpen(); }
    const d_String &getPath() const { return path; }
    std::uint32_t getId() const { return id; }
    // Clears the header, durably: the commit point of every member.
    void commit();
    // Writes the header back when a failed commit() may have cleared it, so
    // that member journals put back later still find it; never raises.
    void reinstate();
    // Removes the file once every member has completed or been put back;
    // never raises (a file left behind is tidied by the next recovery).
    void remove();
    // Closes the file and leaves it for the next open of a member, whose
    // journal still needs it.
    void keep();

    // At recovery of the member whose journal (absolute path) names the
    // super-journal `superPath` with `superId`: true while it holds the unit
    // (the member is put back), false once it is gone or cleared (the member
    // journal is stale). A super-journal that is damaged, or that does not
    // name the member, raises 2403 and changes nothing.
    static bool holdsUnit(const d_String &superPath, std::uint32_t superId, const d_String &memberJournal);
    // Removes the super-journal at `superPath` when none of the journals it
    // names still holds a unit; never raises.
    static void tidy(const d_String &superPath);
    // The absolute form of a path, its directory resolved.
    static d_String absolute(const d_String &path);

private:
    struct Contents {
        bool cleared = false;
        std::uint32_t id = 0;
        std::vector<d_String> members;
    };
    // Reads the whole file; false when it is not whole.
    static bool read(const d_String &superPath, Contents &contents);

    oFile file;
    d_String path;
    std::vector<char> header;  // as written, for reinstate()
    std::uint32_t id;
};

#endif
