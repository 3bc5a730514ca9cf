#ifndef TALVOR_STORAGE_OSTORAGE_H
#define TALVOR_STORAGE_OSTORAGE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "core/d_Binary.h"
#include "core/d_String.h"
#include "schema/oArray.h"
#include "storage/oDataSeg.h"
#include "storage/oJournal.h"
#include "storage/oLockFile.h"
#include "storage/oRefSeg.h"

class oDomain;

// The record store of one open database: reference segments that give the
// records their numbers and data segments that hold their bytes. A record is
// addressed by a reference segment index and a record number. New records go
// to data segment 0; an existing record stays in the data segment its entry
// names. Not re-entrant: callers serialise all use of a storage.
class oStorage {
public:
    static const unsigned long GHOST_START = 0;
    static const unsigned long GHOST_STEP = 1024;
    static const unsigned long HOLE_START = 0;
    static const unsigned long HOLE_STEP = 1024;
    // The base name of the files of reference segment 0 and data segment 0
    // in a database's directory; its reference file marks the directory as
    // holding a database.
    static constexpr const char *SYSTEM_SEGMENT = "System";
    // That file in `dir` (which keeps its separator).
    static d_String systemFile(const d_String &dir) { return dir + SYSTEM_SEGMENT + oRefSeg::ENTRY_SUFFIX; }

    oStorage();
    ~oStorage();
    oStorage(const oStorage &) = delete;
    oStorage &operator=(const oStorage &) = delete;

    // False when the storage already has a name; opens no file.
    bool open(const char *name, oDomain *domain);
    bool create(const char *name, d_String dir, oDomain *domain, unsigned long, unsigned long, unsigned long,
                unsigned long);
    // Closes every segment and gives the file lock up.
    void close();

    // Opens the database's lock file in `dir` (oLockFile) and takes the open
    // lock: shared, so that other processes may read and write beside this
    // one, or exclusive when `alone` (2402 when another process has the
    // database open). With `create` the lock file is made in any case;
    // without it a folder that holds no System.erd takes no lock, and opening
    // its segment then reports the missing file.
    void lockFiles(const d_String &dir, bool create, bool alone = false);
    bool holdsLock() const { return locks.isOpen(); }
    // Lets other processes open the database again after it was made alone.
    void shareFiles() { locks.shareOpen(); }
    void setBusyTimeout(unsigned long milliseconds) { locks.setBusyTimeout(milliseconds); }
    unsigned long getBusyTimeout() const { return locks.getBusyTimeout(); }
    // Whether another process is writing (it holds the write lock).
    bool writerElsewhere() const { return locks.writerElsewhere(); }

    // From now on every change goes through the rollback journal in `dir`
    // (which keeps its separator); a journal that a stopped process left
    // there is played back first, under the exclusive lock when the files
    // are locked. Call it after lockFiles, before any segment of the
    // database is opened.
    void openJournal(const d_String &dir);

    // Reading beside other processes. The first hold of the process takes
    // the shared lock, plays back a journal a stopped writer left, and, when
    // another process changed the files since this one last saw them, opens
    // every segment again (sizes, mappings and hole lists); true then, so
    // that what was read from the files before is dropped. Holds are
    // counted; every file read happens under one.
    bool holdForReading();
    void releaseReading() { locks.release(); }
    // Every change fails with 3110 from now on.
    void setReadOnly(bool value) { readOnly = value; }
    bool isReadOnly() const { return readOnly; }

    // A unit of change that spans several operations (a commit): every
    // operation until finishChanges() or rollbackChanges() belongs to it.
    // Without one, each operation that changes files is a unit of its own.
    // prepare, apply and finish are three steps so that the units of several
    // storages can be completed together: each step of every storage before
    // the next step of any.
    void beginChanges();
    bool changing() const { return journal.inUnit(); }
    // Whether a file changed in the unit under way.
    bool hasChanges() const { return journal.hasChanges(); }
    // The rollback journal's path (the files of a unit over several
    // databases name each other's journals).
    const d_String &journalPath() const { return journal.path(); }
    // `super` is the super-journal of a unit over several databases, or null.
    void prepareChanges(const oSuperJournal *super = nullptr);
    void applyChanges();
    void finishChanges();
    // Every file as it was at beginChanges(), on disk and in memory.
    void rollbackChanges();

    // Whether every reference segment, those added later included, gives
    // each record number once (oRefSeg::setNumbersGivenOnce). Off at the start.
    void setNumbersGivenOnce(bool once);
    void addRef(d_String base, unsigned long start, unsigned long step);
    void addData(d_String base, unsigned long start, unsigned long step);
    // Open the existing files of a segment and append it, as a database is loaded.
    void openRef(d_String base);
    void openData(d_String base);
    oRefSeg *getRef(unsigned long index) const;
    oDataSeg *getData(unsigned long index) const;

    void addRecord(unsigned long ref, unsigned long &number, d_Binary &data);
    void reservePos(unsigned long ref, unsigned long &number);
    void confirmPos(unsigned long ref, unsigned long number, d_Binary &data);
    void abortPos(unsigned long ref, unsigned long number);
    // False for a deleted or reserved number (bytes null); otherwise bytes is a
    // new block from oMemoryManager owned by the caller.
    bool getRecord(unsigned long ref, unsigned long number, unsigned long &size, char *&bytes) const;
    // The buffer is emptied first and then holds exactly the record's bytes.
    bool getRecord(unsigned long ref, unsigned long number, d_Binary &data) const;
    // The bytes of a stored record where they lie in the mapping, checked
    // as getRecord checks them; null (size 0) for a free, reserved or empty
    // number. Valid until the storage next changes. Unlike the reads above
    // it does not check for shutdown: a scan calling it for every record
    // checks every SHUTDOWN_STRIDE records itself.
    const char *viewRecord(unsigned long ref, unsigned long number, unsigned long &size) const;
    static const unsigned long SHUTDOWN_STRIDE = 4096;
    void setRecord(unsigned long ref, unsigned long number, d_Binary &data);
    void delRecord(unsigned long ref, unsigned long number);
    void countRecords(unsigned long ref, unsigned long &count) const;
    void countGhosts(unsigned long ref, unsigned long &count) const;

    // Raises the shutdown that a signal requested for the calling session.
    void checkForShutdown() const;
    // The session layer installs the check that raises a pending shutdown of
    // the calling session while it runs, and removes it (null) when it stops;
    // without one there is nothing to raise.
    using ShutdownCheck = void (*)();
    static void setShutdownCheck(ShutdownCheck check);

    // Reserved operations: segments are not removed, moved or resized yet.
    void delData() {}
    void moveData() {}
    void changeDataStep() {}
    void changeDataSpace() {}
    void delRef() {}
    void moveRef() {}
    void changeRefStep() {}
    void changeRefSpace() {}
    void checkLinks(unsigned long, const char *) {}
    void destroy() {}

    const d_String &getName() const { return name; }
    unsigned long getId() const { return databaseId; }
    // The object manager gives each open database its own id.
    void setId(unsigned char value) { databaseId = value; }
    unsigned long getOpenCount() const { return openCount; }
    // Handles of one process share the storage: each open counts.
    void addOpen() { ++openCount; }
    // One handle fewer; the number of handles left.
    unsigned long dropOpen() { return openCount == 0 ? 0 : --openCount; }
    oDomain *getDomain() const { return domain; }

private:
    bool attach(const d_String &fullName, oDomain *newDomain);
    // Plays back the journal left by a writer that stopped, if there is
    // one and no live writer owns it; true when one was played back.
    bool recoverLeftJournal();
    void closeJournal();
    // Opens every segment again from its files: another process changed them.
    void refreshSegments();
    void refreshSegmentsBesideWriters();
    std::unique_ptr<oRefSeg> openedRef(const d_String &base);
    std::unique_ptr<oDataSeg> openedData(const d_String &base);
    void requireWritable() const;
    // Runs a record operation that changes several files, as a unit of its
    // own unless a unit is under way. A file that cannot shrink stays sound
    // at its larger size, so that failure is raised only after the operation
    // has brought every file to its new state.
    template <class Operation>
    void changingFiles(Operation operation);
    // Tells whether a record is stored for entry `number`: a reserved number
    // has none. An entry that points at a record which does
    // not name it is damage and raises instead of being followed.
    bool holdsRecord(unsigned long ref, unsigned long number) const;
    bool findStored(unsigned long ref, unsigned long number, oRefSeg::Entry &entry) const;
    bool findStoredEntry(unsigned long ref, unsigned long number, oRefSeg::Entry &entry) const;
    // Writes data as a new record of data segment 0 for entry `number`; the
    // entry that points at it, for the caller to write. Nothing is left
    // behind if that fails.
    oRefSeg::Entry storeNew(unsigned long ref, unsigned long number, d_Binary &data);
    void releaseRecord(const oRefSeg::Entry &entry);
    void add(unsigned long ref, unsigned long &number, d_Binary &data);
    void replace(unsigned long ref, unsigned long number, const oRefSeg::Entry &old, d_Binary &data);
    // Stores data for a taken number: the first record of a reserved number,
    // or the replacement of an existing one (confirm and set alike).
    void store(unsigned long ref, unsigned long number, d_Binary &data);
    // Frees a taken number and its record if it has one (delete and abort alike).
    void release(unsigned long ref, unsigned long number);

    d_String name;
    std::uint16_t openCount;
    std::uint8_t databaseId;
    oDomain *domain;
    oArray<oRefSeg *> refSegs;
    bool numbersGivenOnce = false;
    oArray<oDataSeg *> dataSegs;
    oJournal journal;
    oLockFile locks;
    d_String directory;  // where the journal lies, once open
    bool readOnly = false;
    std::vector<d_String> refBases;
    std::vector<d_String> dataBases;
};

#endif
