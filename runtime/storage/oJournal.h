#ifndef TALVOR_STORAGE_OJOURNAL_H
#define TALVOR_STORAGE_OJOURNAL_H

#include <cstdint>
#include <vector>

#include "core/d_String.h"
#include "storage/oFile.h"

// The rollback journal of one database: while a unit of change (a commit, a
// checkpoint, or one storage operation on its own) runs, its files keep their
// changes private (oFile::hold); at the end the journal saves the original
// bytes of every changed page and the original size of every changed file,
// makes that durable, and only then are the files written in place.
// Clearing the journal's header is the commit point; the file is then
// emptied and kept open for the next unit, which needs neither to create it
// nor to make a new directory entry durable. The last process to close the
// database removes the empty file.
// A process stopped at any instant leaves either no valid journal (the files
// hold the last completed unit) or a journal whose valid records restore the
// files to the unit before: recover() plays it back when the database is
// next opened.
//
// The file <dir>System.journal, little-endian words:
//
//   header, 24 bytes   "TLVJRNL1" | version 2 | salt | page size | records
//                      (records: how many records follow once the journal
//                      is complete, 0 while it is being written)
//   records, each      kind | file | a | b | b bytes of payload | checksum
//     kind 1, a file   file = its index in this journal, a = its original
//                      size; payload: the CRC-32 of its first bytes as they
//                      were (up to a page), then its name (relative to <dir>
//                      when it lies there, else the path as opened)
//     kind 3, a size   file = the index of a file record before it, a = the
//                      size the unit gives the file; no payload
//     kind 4, a super- file = 0, a = the super-journal's id; payload: its
//       journal        absolute path. Only in a unit over several databases
//                      (oSuperJournal), written before the size records.
//     kind 2, a range  file = the index of a file record before it, a = the
//                      position (a multiple of the page size); payload: the
//                      original bytes there, L of them, then for each page
//                      of them the CRC-32 of the bytes the unit leaves in that
//                      page (none past the file's new size). b = L + 4 *
//                      ceil(L / page size).
//   checksum: CRC-32 of the salt's four bytes, the record's 16 header bytes
//   and its payload. The salt keeps the bytes of an older journal from passing.
//
// The ranges cover every page the unit writes and every page it cuts off a
// file that shrinks. Every record is written before the change it undoes
// reaches the file: a file record before the file first grows, the size and
// range records, then the header's record count, before any page is written
// back. With full syncing each of those writes is on disk (journal and
// directory) before the change, and the files are on disk before the header
// is cleared.
//
// Recovery reads the whole journal before it changes anything. An empty
// journal, or one whose header is cleared, holds no unit and is removed. A
// journal still being written (record count 0) had no page written back: it
// only gives the files their original sizes, and only when each file still
// begins with the bytes its record fingerprinted and is no shorter than it
// was. A complete journal must hold exactly its record count up to its end,
// and every saved page must hold either its original bytes or those the unit
// wrote (the checksums), every file be no shorter than its smaller size:
// a journal cut short, damaged, or written for other files or an earlier
// state is refused with an error that says what to do, and is kept. A
// complete journal that names a super-journal is played back only while the
// super-journal holds the unit; once it is gone or cleared, the unit passed
// its commit point and the journal is discarded unread.
class oSuperJournal;

class oJournal {
public:
    enum syncModes { SYNC_FULL = 0, SYNC_OFF = 1 };
    static const char *const FILE_NAME;  // "System.journal"
    static const unsigned long HEADER_SIZE = 24;
    static const unsigned long RECORD_HEADER_SIZE = 16;

    oJournal();
    ~oJournal();
    oJournal(const oJournal &) = delete;
    oJournal &operator=(const oJournal &) = delete;

    // Journals the changes of files that name this journal, in `dir` (which
    // keeps its separator). Until then files change in place.
    void open(const d_String &dir);
    bool isOpen() const { return opened; }

    // Where a unit of change stands. Its steps go in this order, one at a
    // time; rollback() goes back to IDLE from any step before COMMITTED.
    // A step called out of order is a fault of the caller: it raises 3400
    // naming both steps, and changes nothing.
    enum steps {
        IDLE,          // no unit: files change in place
        COLLECTING,    // begin(): files join as they first change, and hold their changes
        JOURNALED,     // prepare(): the journal holds every original byte, durably
        APPLIED,       // apply(): the files hold the unit, durably; the journal still undoes it
        COMMITTED,     // finish(): the journal's header is cleared, the commit point
        ROLLING_BACK,  // rollback(): the files are being put back
    };
    steps getStep() const { return step; }

    // A unit of change: begin, files join as they first change, then
    // prepare, apply and finish; rollback at any point before finish puts
    // every file back as it was at begin. Without an open journal there are
    // no units: every step does nothing.
    void begin();
    bool inUnit() const { return step != IDLE; }
    bool hasChanges() const { return !files.empty(); }
    // Called by a file before its first change in the unit; outside a unit
    // the file changes in place, and once the journal is complete it may
    // not change at all.
    void join(oFile &file);
    // Called by a held file before each change.
    void requireCollecting() const {
        if (step != COLLECTING) require(COLLECTING, "a held file's change");
    }
    // Called by a held file before it grows on disk.
    void beforeGrowth(oFile &file);
    // Saves the original bytes of every changed page; durable when full
    // syncing. In a unit over several databases the journal names their
    // super-journal, which then holds the commit point.
    void prepare(const oSuperJournal *super = nullptr);
    // Writes the changes into the files; durable when full syncing.
    void apply();
    // Clears the journal (the commit point, unless a super-journal held it)
    // and empties it for the next unit: the unit is complete.
    void finish();
    void rollback();
    // Lets go of the file kept between units and journals no more; the file
    // stays in the folder (an empty journal holds no unit) for removeIfEmpty.
    void close();
    // Removes the journal at `path` when it is empty. Only while no other
    // process can be using it: one that has the database open may be
    // writing its next unit there.
    static void removeIfEmpty(const d_String &path);
    // Whether `dir` holds a journal with anything in it: an empty one is
    // kept between units, and holds none.
    static bool leftIn(const d_String &dir);

    // Plays back the journal a stopped process left in `dir`, if any, and
    // removes it; true when there was one. A journal that does not check
    // whole against the files is refused (2403, saying why and what to do)
    // and kept, the files untouched.
    static bool recover(const d_String &dir);

    // Full syncing survives a power loss; no syncing survives only the
    // process being stopped, and is much faster.
    static void setSyncMode(syncModes mode);
    static syncModes getSyncMode();
    static bool syncing();

    // The journal file's path, as the database was opened.
    const d_String &path() const;
    // CRC-32 of the bytes, as the records' checksums use it.
    static std::uint32_t checksum(const char *bytes, std::size_t length);
    // Makes the directory's entries (a file created or removed) durable.
    static void syncDirectory(const d_String &dir);
    // A number no other journal of this process had, and unlikely in another.
    static std::uint32_t freshSalt();

private:
    struct Joined {
        oFile *file;
        unsigned long originalSize;
        std::uint32_t head;  // fingerprint of its first bytes as they were
        bool recorded;       // its file record is in the journal file
    };

    // Raises 3400 unless the unit is at `expected`: `called` is out of order.
    void require(steps expected, const char *called) const;
    void rollbackFiles(bool fromJournal);
    static unsigned long pageSize();
    void createFile();
    // Appends the file records not yet written.
    void writeFileRecords();
    void appendRecord(std::uint32_t kind, unsigned long index, unsigned long long a, const char *bytes,
                      unsigned long length);
    void appendRange(std::size_t index, unsigned long position, unsigned long length);
    void writePending();
    // Writes what waits and makes the journal durable.
    void flush();
    void writeHeader(unsigned long recordCount);
    void invalidate();
    void removeFile();
    void keepEmptied();
    void endUnit();
    d_String nameOf(const oFile &file) const;

    d_String dir;
    d_String journalPath;
    bool opened;
    steps step;
    bool directorySynced;  // the journal file's entry is on disk
    bool superCommits;     // a super-journal holds the unit's commit point
    bool headerWritten;    // the journal file holds this unit's header
    std::vector<Joined> files;
    oFile journalFile;
    unsigned long journalEnd;
    std::uint32_t salt;
    unsigned long records;           // in the journal file and pending
    std::vector<char> pending;       // records not yet written to the journal file
    std::vector<char> rangePayload;  // kept from one range to the next
};

#endif
