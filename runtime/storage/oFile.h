#ifndef TALVOR_STORAGE_OFILE_H
#define TALVOR_STORAGE_OFILE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/d_Binary.h"
#include "core/d_String.h"

class oJournal;

// One operating-system file, mapped as a whole and read or written through the
// mapping. get and set do no bounds checking: the segment layer checks ranges
// before it calls them.
//
// A file may belong to a journal (oJournal). While the journal holds the
// file's changes, the mapping is private: writes land in copies of the pages
// and a smaller size is only remembered, so the file on disk keeps every byte
// it had until the journal has saved the originals and writes the changed
// pages back (or drops them). Growth does reach the file at once, since the
// mapping needs the pages; the journal has saved the original size first.
// Every growth reserves its blocks on disk before the mapping can touch
// them, so a full disk or a file size limit fails the call instead of ending
// the process when the pages are written.
// Pages wholly past the file's old end stay shared: they hold nothing to
// save, so appends go straight to the file.
class oFile {
public:
    // Passed unchanged to open() as its access flags.
    enum accesses { READ_ONLY = 0, WRITE_ONLY = 1, READ_WRITE = 2 };
    // Passed unchanged to open() as its permission argument.
    enum modes { NO_MODE = 0, OWNER_ALL = 0700 };
    // Passed unchanged to lseek() as its origin.
    enum directions { FROM_START = 0, FROM_CURRENT = 1, FROM_END = 2 };

    static const unsigned long PATH_SIZE = 260;

    oFile();
    ~oFile();
    oFile(const oFile &) = delete;
    oFile &operator=(const oFile &) = delete;

    void open(const char *path, accesses access, modes mode);
    // Creates or truncates the file, readable, writable and executable by the owner.
    void create(const char *path, accesses access);
    void close();

    void getSize(unsigned long &size) const;
    void setSize(unsigned long size);
    // Maps the whole file, with address space reserved beyond its end so that
    // the file can grow in place.
    void map();
    // Sets the file size and keeps the whole file mapped. Within the reserved
    // address space only the file changes; beyond it the mapping moves, and the
    // addresses handed out before are stale. Nothing is flushed: the mapping is
    // shared, so sync() and unmap() remain the points where data reaches the disk.
    // On failure the file keeps its old size and mapping.
    void resize(unsigned long size);
    // Syncs what this object changed, then unmaps.
    void unmap();
    void getMapAddress(char *&address) const { address = mapAddress; }
    // The file size the mapping covers: while held, the size the unit gives it.
    unsigned long mappedSize() const { return mappedLength; }
    // Writes the mapping to disk when this object changed the file since its
    // last sync; a file only read is left alone, since syncing it would write
    // out what other processes changed in it and wait for their pages.
    void sync();

    void get(unsigned long pos, unsigned long len, char *dst) const;
    // Appends the bytes at the buffer's current length.
    void get(unsigned long pos, unsigned long len, d_Binary &dst) const;
    // Every write to the mapping goes through set: it is where a journal
    // learns which bytes change.
    void set(unsigned long pos, unsigned long len, const char *src);
    void set(unsigned long pos, const d_Binary &src);
    void seek(unsigned long offset, directions direction);

    // The journal that this file's changes go through; null writes in place.
    void setJournal(oJournal *owner) { journal = owner; }

    // A file's part in its journal's unit of change: none (it changes in
    // place), holding its changes in the process, or written back and
    // waiting for the unit to end.
    enum unitParts { IN_PLACE, HELD, WRITTEN_BACK };

    // The journal's side. hold() makes the mapping private and remembers the
    // size; changes then stay in the process until writeBack() or drop().
    void hold();
    bool isHeld() const { return part == HELD; }
    unsigned long heldSize() const { return originalSize; }
    // The bytes the unit changes as runs of whole pages, clipped to `limit`, in
    // file order: the pages written and, when the file shrank below `limit`,
    // every page it cut.
    std::vector<std::pair<unsigned long, unsigned long> > changedRuns(unsigned long limit) const;
    // Read and write the file itself, not the mapping.
    void readDisk(unsigned long pos, unsigned long len, char *dst) const;
    void writeDisk(unsigned long pos, unsigned long len, const char *src);
    // Writes the changed pages into the file, gives it its new size, makes the
    // mapping shared again and, when `durable`, waits until the file is on disk.
    void writeBack(bool durable);
    // Forgets every change: the mapping shows the file again, at its old
    // size. A file already written back takes its old size back; its bytes
    // are the journal's to restore.
    void drop();
    // The unit is complete: a file written back changes in place again.
    void leaveUnit();
    // Waits until the file's bytes and size are on disk.
    void syncDisk();
    // Gives a held file that grew ahead on disk the size it needs, no less
    // than its original one, so that the size reaches the disk with the
    // journal's sync rather than with the file's own.
    void trimGrowthAhead();
    // Starts writing the file's dirty pages to disk without waiting, so that
    // several files (and the journal) are written at once; syncDisk() waits.
    void startWriteOut();

    // Throws the d_Error that matches errno, naming the file and the system's
    // reason; errno 0 throws nothing.
    void checkErrors() const;

    // Splits a path at its last backslash, or else at its last slash.
    static void extractPath(const d_String &path, d_String &dir, d_String &name);

    const char *getPath() const { return path; }
    bool isMapped() const { return mapped; }
    bool isOpen() const { return descriptor != NO_DESCRIPTOR; }
    // Whether the path the file was opened by still leads to it: false once
    // the file was removed, or replaced by another of that name.
    bool stillNamed() const;
    // Whether `path` leads to the file open at `descriptor`.
    static bool pathLeadsTo(const char *path, int descriptor);

private:
    // Descriptor 0 is a file like any other once standard input is closed.
    static const int NO_DESCRIPTOR = -1;

    // The d_Error that matches errno (2403 when errno is 0), naming the path
    // and the system's reason in its text.
    [[noreturn]] static void raiseSystemError(const char *path);
    void openWith(const char *path, int flags, int mode, accesses access);
    void truncate(unsigned long size);
    // Grows the file from `from` to `size` bytes with blocks reserved on disk:
    // reserveBlocks returns the system error number (0 when it worked),
    // allocate raises it; either way a failure leaves the file at `from`.
    int reserveBlocks(unsigned long from, unsigned long size);
    void allocate(unsigned long from, unsigned long size);
    // Sets the file's size on disk (and diskSize) or raises the system's
    // error; where `faultPoint` says so, the fault hook may fail it first.
    void resizeDisk(unsigned long size, bool faultPoint);
    // Maps the pages that held the file's bytes again, shared or private.
    void mapPrivatePart(bool privately);
    void moveHeld(std::size_t reserve);
    void beforeChange();
    void noteChange(unsigned long pos, unsigned long len);
    // A held file grows on disk when it must, and then some room ahead; it
    // never shrinks there until writeBack() or drop().
    void growHeld(unsigned long size);
    // Bytes a held file gets back after it shrank held data once: a real
    // shrink and growth would have cleared them.
    void clearReused(unsigned long from, unsigned long to);
    void clearChanges();

    char path[PATH_SIZE];
    char *mapAddress;
    std::uint32_t mappedLength;  // the file size the mapping covers
    accesses access;
    int descriptor;
    bool mapped;                 // the address field is kept after unmap; this tells whether it is live
    bool changedSinceSync;       // set, resized or cleared through this object since its last sync
    std::size_t reservedLength;  // address space mapped from mapAddress, at least mappedLength

    oJournal *journal;
    unitParts part;                           // HELD: the mapping is private, changes wait for the journal
    unsigned long originalSize;               // the file size when it was held
    unsigned long diskSize;                   // the size of the file on disk while held, grown ahead
    unsigned long heldHighWater;              // the largest size the file had while held: bytes below may be set
    std::size_t privateLength;                // mapped privately from mapAddress while held
    std::vector<unsigned char> pageChanged;   // one flag per page of the mapping
    std::vector<std::uint32_t> changedPages;  // the pages whose flag is set
};

#endif
