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
// Clearing the journal's header (then removing the file) is the commit point.
// A process stopped at any instant leaves either no valid journal (the files
// hold the last completed unit) or a journal whose valid records restore the
// files to the unit before: recover() plays it back when the database is
// next opened.
//
// The file <dir>System.journal, little-endian words:
//
//   header, 24 bytes   "TLVJRNL1" | version 1 | salt | page size | reserved 0
//   records, each      kind | file | a | b | b bytes | checksum
//     kind 1, a file   file = its index in this journal, a = its original
//                      size, the bytes its name (relative to <dir> when it
//                      lies there, else the path as opened)
//     kind 2, a range  file = the index of a file record before it, a = the
//                      position, the bytes the original bytes there
//   checksum: CRC-32 of the salt's four bytes, the record's 16 header bytes
//   and its payload. Records are read in order up to the first that does not
//   check: the salt keeps the bytes of an older journal from passing.
//
// Every record is written before the change it undoes reaches the file: a
// file record before the file first grows, range records before any page is
// written back. With full syncing each of those writes is on disk (journal
// and directory) before the change, and the files are on disk before the
// header is cleared. A journal whose header does not check is discarded.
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

    // A unit of change: begin, files join as they first change, then
    // prepare, apply and finish; rollback at any point before finish puts
    // every file back as it was at begin.
    void begin();
    bool inUnit() const { return unit; }
    bool hasChanges() const { return !files.empty(); }
    // Called by a file before its first change in the unit.
    void join(oFile &file);
    // Called by a held file before it grows on disk.
    void beforeGrowth(oFile &file);
    // Saves the original bytes of every changed page; durable when full syncing.
    void prepare();
    // Writes the changes into the files; durable when full syncing.
    void apply();
    // Removes the journal: the unit is complete.
    void finish();
    void rollback();

    // Plays back the journal a stopped process left in `dir`, if any, and
    // removes it; true when there was one to play back.
    static bool recover(const d_String &dir);

    // Full syncing survives a power loss; no syncing survives only the
    // process being stopped, and is much faster.
    static void setSyncMode(syncModes mode);
    static syncModes getSyncMode();

private:
    struct Joined {
        oFile *file;
        unsigned long originalSize;
        bool recorded;  // its file record is in the journal file
    };

    d_String path() const;
    static bool syncing();
    void createFile();
    // Appends the file records not yet written, and `extra`, then makes the
    // journal durable.
    void writeFileRecords();
    void appendRecord(std::uint32_t kind, unsigned long index, unsigned long long a, const char *bytes,
                      unsigned long length);
    void flush();
    void writeHeader();
    void invalidate();
    void removeFile();
    void endUnit();
    d_String nameOf(const oFile &file) const;

    d_String dir;
    bool opened;
    bool unit;
    bool prepared;
    bool directorySynced;  // the journal file's entry is on disk
    std::vector<Joined> files;
    oFile journalFile;
    unsigned long journalEnd;
    std::uint32_t salt;
    std::vector<char> pending;  // records not yet written to the journal file
};

#endif
