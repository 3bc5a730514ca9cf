#ifndef TALVOR_OBJECTS_OOBJECTMANAGER_H
#define TALVOR_OBJECTS_OOBJECTMANAGER_H

#include <utility>
#include <vector>

#include "schema/oArray.h"
#include "core/oMutex.h"
#include "core/oSingleton.h"
#include "core/oObjectId.h"
#include "core/d_String.h"
#include "storage/oSuperJournal.h"

class d_Binary;
class d_Database;
class d_Object;
class d_Transaction;
class oStorage;

// Owns the open databases, one storage each, and carries out the storage side
// of the object life cycle. Every operation holds the one mutex that
// serialises all storage work of the process; it is taken before the cache's.
//
// Database ids: each open storage gets the smallest id that no other open
// storage has, so the first database is 0 as records have always named it.
// Records store references to their own database with id 0 whatever the open
// id is (oStreamable::DatabaseScope), so two open databases never meet in the
// cache and records stay valid however databases are reopened.
class oObjectManager {
public:
    // Ids 0 to 254; 255 is what a stored reference into another database
    // reads as (oStreamable::OTHER_DATABASE), so it never names an open one.
    static const unsigned long MAX_DATABASES = 255;

    oObjectManager();
    ~oObjectManager();
    oObjectManager(const oObjectManager &) = delete;
    oObjectManager &operator=(const oObjectManager &) = delete;

    static oObjectManager *getInstance() { return oSingleton<oObjectManager>::instance; }

    // One commit or checkpoint. Every storage the writers change while it
    // lives joins one unit of change; complete() makes the changes of all of
    // them durable together (every journal saved, then every storage
    // written, then every journal removed), and a Commit left without
    // complete() puts every file back as it was. When more than one storage
    // changed, a super-journal holds the one commit point of them all, so
    // that a stop anywhere leaves all of them before or all after. It holds the manager's lock
    // all along, so that the writes of two commits never mix. Nested, only
    // the outermost counts.
    class Commit {
    public:
        explicit Commit(oObjectManager &manager);
        ~Commit();
        Commit(const Commit &) = delete;
        Commit &operator=(const Commit &) = delete;
        void complete();

    private:
        oObjectManager &manager;
#ifndef TALVOR_SINGLE_THREAD
        oMutexGuard guard;
#endif
        bool outermost;
    };

    // Takes an open storage over and gives it its database id; 3100 when
    // every id is taken (the storage then stays the caller's).
    unsigned char addStorage(oStorage *storage);
    // Drops the database's images from the cache, forgets its handles and
    // destroys its storage.
    void closeStorage(oStorage *storage);
    oStorage *getStorage(unsigned char id);
    // The open storage of the database at `path`, however the path is spelt;
    // null when none is open. A caller that adds one when none is found holds
    // storageLock() across both.
    oStorage *getStorage(const d_String &path);

    // Database handles. The database layer's handles are known here only as
    // keys: each open handle names the storage it works in, and the first
    // that opened a storage and is still open is the storage's handle (the
    // one new objects of the storage, collection blocks among them, are made
    // through).
    void addHandle(const d_Database *database, oStorage *storage);
    // Forgets the handle; its storage stays open.
    void removeHandle(const d_Database *database);
    // The storage of the database handle, or null.
    oStorage *getStorage(const d_Database *database);
    d_Database *getDatabase(unsigned char id);
    d_Database *handleOf(const oStorage *storage);
    // Forgets the handle; the last handle of a storage closes it and drops its
    // class domain.
    void closeDatabase(const d_Database *database);
    // Takes a storage that failed to open out of the list and destroys it,
    // its images released for tx.
    void discardStorage(oStorage *storage, d_Transaction *tx);

    // Reading beside other processes: from the first transaction of the
    // process that begins to the last that ends, every open storage is held
    // for reading (a storage opened meanwhile too), so that no other process
    // changes the files under them. A storage whose files another process
    // changed since is read again, and its images leave the cache.
    void beginReading();
    void endReading();
    // The same for one storage, across transactions (a snapshot).
    void holdStorage(oStorage *storage);
    void releaseStorage(oStorage *storage);

    void reserveObject(d_Object *obj);
    // The three writers return the record bytes, owned by the caller.
    d_Binary *newObject(d_Object *obj);
    d_Binary *confirmObject(d_Object *obj);
    d_Binary *updateObject(d_Object *obj);
    void deleteObject(const oObjectId &oid);
    void abortObject(oObjectId *oid);
    // The record the object would be written as now, owned by the caller;
    // nothing is written (references to new objects may get their numbers
    // reserved, as for a write).
    d_Binary *recordOf(d_Object *obj);
    // Reads the record into a new buffer (empty for a reserved or deleted
    // number) that goes to the cache as an active entry read by tx (the
    // current transaction when null); the buffer is the cache's.
    d_Binary *loadObject(const oObjectId &oid, d_Transaction *tx = nullptr);
    // The image for tx: the cached one, or the record loaded into the cache.
    d_Binary *requestObject(const oObjectId &oid, d_Transaction *tx);

#ifndef TALVOR_SINGLE_THREAD
    // The lock every storage operation of the process holds; a reader that
    // goes to a storage directly (the query engine) holds it too.
    oMutex &storageLock() { return lock; }
#endif

private:
    oStorage *findStorage(unsigned char id) const;
    oStorage *findStorage(const d_String &path) const;
    bool isListed(const oStorage *storage) const;
    d_Database *firstHandle(const oStorage *storage) const;
    void dropHandles(const oStorage *storage);
    void forgetStorage(oStorage *storage);
    void releaseImages(oStorage *storage, d_Transaction *tx);
    oStorage *storageOf(const d_Object *obj) const;
    oStorage *storageOf(const oObjectId &oid) const;
    d_Binary *streamObject(d_Object *obj, oStorage *storage) const;
    // The storage joins the commit under way, if there is one, before the
    // writer changes it.
    oStorage *joinCommit(oStorage *storage);
    void completeCommit();
    void rollbackCommit();
    // A storage closed while a commit runs leaves it (its close rolled its unit back).
    void dropFromCommit(oStorage *storage);

    oArray<oStorage *> storages;
    // Every open handle with its storage, in the order they opened.
    std::vector<std::pair<const d_Database *, oStorage *> > handles;
    // Where the commit under way stands: none, its writers at work (storages
    // join it), or completed (every storage's unit finished). complete()
    // moves it from WRITING to COMPLETED once; a Commit that ends WRITING
    // rolls every storage back.
    enum commitSteps { NO_COMMIT, WRITING, COMPLETED };
    commitSteps commitStep;
    unsigned long readers = 0;          // transactions of the process that are open
    std::vector<oStorage *> committed;  // the storages that joined the commit under way
    oSuperJournal superJournal;         // open while a commit over several storages completes
    TALVOR_MUTEX(lock);
};

#endif
