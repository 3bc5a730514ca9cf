#ifndef TALVOR_STORAGE_OLOCKFILE_H
#define TALVOR_STORAGE_OLOCKFILE_H

#include <cstdint>
#include <functional>
#include <sys/types.h>

#include "core/d_String.h"

// The locks that let several processes use one database: any number read,
// one at a time writes, and a writer changes the files in place only while
// no one reads. They are kernel byte-range locks on <dir>System.lock, taken
// on open-file-description locks: they belong to this object's descriptor,
// so the threads of a process share them, closing another descriptor of
// the file does not drop them, and a process that stops loses them with
// its descriptors. The locked bytes lie past the file's end; the file
// itself holds only the change counter:
//
//   bytes 0-7    "TLVLOCK1"
//   bytes 8-15   change counter, 64-bit little-endian
//
// A file shorter than 16 bytes reads as counter 0; the first change writes
// all 16 bytes. The locked bytes, one each:
//
//   OPEN      shared by every process that has the database open; exclusive
//             while one creates or reshapes it (no one else may have it open)
//   PENDING   exclusive while a writer waits for readers to leave: a reader
//             takes it shared for a moment before SHARED, so new readers wait
//   RESERVED  exclusive while a process writes (one writer at a time)
//   SHARED    shared by readers; exclusive while a writer changes the files
//   RECOVERING exclusive while a process plays back a stopped writer's
//             journal (its files are torn until then)
//
// Within the process, holds are counted: the first takes SHARED, the last
// gives it up. Waiting for another process lasts at most the busy timeout
// and then raises 3109.
class oLockFile {
public:
    static const char *const FILE_NAME;  // "System.lock"
    static constexpr unsigned long FILE_SIZE = 16;
    enum lockBytes : long { PENDING = 128, RESERVED = 129, SHARED = 130, OPEN = 131, RECOVERING = 132 };
    static constexpr unsigned long DEFAULT_BUSY_TIMEOUT_MS = 5000;
    // How long a shared open waits for OPEN held exclusively: long enough
    // for a process closing to look whether it is the last.
    static constexpr unsigned long CLOSING_WAIT_MS = 500;

    oLockFile();
    ~oLockFile();
    oLockFile(const oLockFile &) = delete;
    oLockFile &operator=(const oLockFile &) = delete;

    // Opens (creating it when missing) the lock file of the database in
    // `dir` and takes OPEN: shared, or exclusive when `alone`. 2402 when
    // another process holds OPEN the other way; 2403 when the file cannot
    // be opened. Holds counted before the open are taken now.
    void open(const d_String &dir, bool alone);
    // Gives every lock up with the descriptor. When this process is the
    // last to have the database open, the lock file goes, and `lastOut`
    // runs first, while no other process can open the database.
    void close(const std::function<void()> &lastOut = nullptr);
    bool isOpen() const { return descriptor >= 0; }
    // From exclusive to shared OPEN: others may open the database again.
    void shareOpen();

    void setBusyTimeout(unsigned long milliseconds) { busyTimeout = milliseconds; }
    unsigned long getBusyTimeout() const { return busyTimeout; }

    // Counted reading: the first hold of the process takes SHARED (waiting
    // while a writer is pending or writing), the last gives it up. True
    // when this hold took SHARED.
    bool hold();
    void release();
    bool held() const { return holds != 0; }
    // A hold for the length of a scope.
    class Hold {
    public:
        explicit Hold(oLockFile &locks) : locks(locks) { locks.hold(); }
        ~Hold() { locks.release(); }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        oLockFile &locks;
    };
    // Whether the change counter moved since this process last looked (or
    // changed it); it remembers the counter it read.
    bool changedElsewhere();

    // Writing. reserve() holds for reading and takes RESERVED: it waits for
    // another writer at most the busy timeout, and fails at once when that
    // writer is waiting for readers, since this process may be one of them.
    // True when it took SHARED for it (the process held none before).
    bool reserve();
    // Takes RESERVED (with a hold) only when no one holds it; true when
    // taken. Call it while holding.
    bool tryReserve();
    // For playing a stopped writer's journal back: RECOVERING, then RESERVED,
    // each only when free; true when both are taken (endWrite gives both up).
    bool tryRecover();
    // While another process plays a journal back (the files are torn until
    // it is done): gives SHARED up, waits for it at most the busy timeout,
    // and takes SHARED again. False when no one was playing one back.
    bool waitForRecovery();
    bool reserved() const { return writing; }
    // Takes PENDING, then SHARED exclusively once every other reader has
    // gone, and moves the counter on: the files may change in place.
    void lockExclusive();
    // Back to RESERVED alone: SHARED shared again, PENDING given up.
    void endExclusive();
    // Back to reading (or to nothing when no other hold remains): SHARED
    // shared again, PENDING and RESERVED given up.
    void endWrite();
    // Moves the change counter on: the files changed under other processes.
    void noteChange();
    // Whether another process holds RESERVED (it may have grown files ahead
    // of its commit).
    bool writerElsewhere() const;

private:
    bool setLock(long at, short type);
    // Whether another descriptor holds the byte exclusively.
    bool setLockFails(long at);
    void unlock(long at);
    // Retries until the lock is taken or the busy timeout (or the time
    // given) passed, then false.
    bool waitLock(long at, short type);
    bool waitLock(long at, short type, unsigned long milliseconds);
    bool takeOpen(bool alone);
    void takeShared();
    [[noreturn]] void raiseBusy(const char *waiting) const;
    [[noreturn]] void raiseSystemError(int reason) const;
    std::uint64_t readCounter() const;
    void writeCounter(std::uint64_t value);

    // Whether the descriptor's file is still the one the path names.
    bool stillNamed() const;

    d_String path;
    int descriptor;
    unsigned long busyTimeout;
    unsigned long holds;  // read holds of the process, the writer's own included
    bool writing;         // RESERVED is held
    bool exclusive;       // PENDING and SHARED are held exclusively
    bool recovering;      // RECOVERING is held
    std::uint64_t seen;   // the counter as this process last read or wrote it
    bool seenValid;
    pid_t opener;  // the process that opened the descriptor
};

#endif
