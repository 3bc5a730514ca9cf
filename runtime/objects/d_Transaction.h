#ifndef TALVOR_OBJECTS_D_TRANSACTION_H
#define TALVOR_OBJECTS_D_TRANSACTION_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/oFlatTable.h"
#include "core/oObjectId.h"

class d_Error;
class d_Object;
class d_Session;
class oObjectArena;

// The unit of work. Between begin() and commit() or abort() it holds every
// persistent object created, loaded or deleted in it (one copy in memory per
// object), writes them at commit through the object manager, hands their
// images to the cache and releases its cache locks. It belongs to the session
// of the thread that began it.
//
// Objects are kept in the order they were added; lookups by identifier and by
// address go through indexes, so a transaction with many objects does no
// quadratic work. Only objects that have a record number are found by
// identifier: a new object keeps record number 0 until it is stored, which is
// also the identifier of the stored object number 0 of its class.
class d_Transaction {
public:
    enum status_t { CLOSED = 0, OPEN = 1, COMMITTING = 2, ABORTING = 3 };
    // What a transaction may do: read_only ones read, and every change in
    // them (a new object, mark_modified(), a deletion, a name bound) fails
    // at once with 1025. Their commit writes nothing and compares nothing:
    // it only lets go of the objects and locks, as an abort does.
    enum access_t { read_write = 0, read_only = 1 };

    d_Transaction();
    // Aborts a transaction that is still open; errors are dropped.
    ~d_Transaction();
    d_Transaction(const d_Transaction &) = delete;
    d_Transaction &operator=(const d_Transaction &) = delete;

    // 3800 before the environment is started, 1020 when already begun, 3501
    // when the calling thread has no session.
    void begin();
    void begin(access_t access);
    bool is_read_only() const { return readOnly; }
    // 1025 naming `what` in a read-only transaction; nothing otherwise.
    void checkWritable(const char *what) const;
    // Writes, hands the images to the cache and closes. A failure is 3400
    // with the cause chained below, raised only before the commit point:
    // nothing is written and the transaction is OPEN again, as it was
    // before the call. Once the changes are durable, the call returns.
    void commit();
    // Writes and keeps going: every object is clean afterwards, and the cache
    // keeps the images just written for what the transaction locks. Fails
    // only before the commit point, raising the failure as it came (3400 for
    // an object that could not be written, 3401 for one it could not make
    // clean, a file error, 3300), with nothing written and the transaction
    // as before.
    void checkpoint();
    // Gives reserved numbers back and closes; nothing written is undone.
    void abort();
    // Releases locks and objects and leaves the session.
    void close();
    // Writes the changes: new, reserved and modified objects, then deletions.
    void execute();

    static d_Transaction *current();

    // Runs in the deleting transaction for every stored or numbered object
    // it deletes, so that what refers to the object by its number alone (the
    // names of a database) lets go of it in the same commit: the number is
    // given to the next new object of the class. The database layer
    // installs it; null removes it.
    using DeleteHook = void (*)(const oObjectId &oid);
    static void setDeleteHook(DeleteHook hook);
    // Runs in the deleting transaction for every stored object it deletes
    // without holding it, with the object's record, so that the records only
    // that object reaches (the blocks of its collections) are deleted with
    // it. A held object's parts are deleted through the object itself
    // (d_Object::deleteOwnedRecords). The database layer installs it; null
    // removes it.
    using OwnedRecordsHook = void (*)(d_Transaction *tx, const oObjectId &oid, const d_Binary &record);
    static void setOwnedRecordsHook(OwnedRecordsHook hook);

    // Whether executions check that every held object they do not write
    // (not marked with mark_modified(), not new) still has the record it was
    // loaded or last written with, raising 1024 naming the object and its
    // first changed member instead of dropping the change. For the process;
    // on at the start in every build.
    static void setChangeCheck(bool on);
    static bool getChangeCheck();

    void addObject(d_Object *obj);
    // Adds an object that is not constructed yet: indexed under *oid when
    // given (an object rebuilt from its record). Reads nothing of the object.
    void enlist(d_Object *obj, const oObjectId *oid);
    void reserveObject(d_Object *obj);
    // The held object with that identifier, or null; 1015 once deleted here.
    d_Object *requestObject(const oObjectId &oid);
    // Deletes a stored object by identifier in this transaction.
    void deleteObject(const oObjectId &oid);
    // Deletes a held object (the object itself stays the caller's to free)
    // and, with `withParts`, the records its embedded parts own. An object
    // being destroyed has no parts left to ask: its blocks stay behind.
    void deleteObject(d_Object *obj, bool withParts = true);
    // Takes a held object out of the transaction; nothing else happens.
    void discardObject(d_Object *obj);
    // Looks the address up only; the object is never read.
    bool holds(const void *obj) const;
    // Indexes a held object under the record number it was just given.
    void identify(d_Object *obj);
    // The tag that references taken from a held new object carry until they
    // learn its record number (oReference::UNNUMBERED): given on first use,
    // unique in the process; 0 for an object not held. tagOf only looks.
    std::uint32_t tagObject(const d_Object *obj);
    std::uint32_t tagOf(const void *obj) const;
    // Whether obj is held and was given the number oid by an execution that
    // failed: the rewind took the number back, and a reference that learnt
    // it still means obj.
    bool tookBack(const oObjectId &oid, const void *obj) const;
    // Keeps an error that could not be raised where it happened (an object
    // destroyed with `delete`); the next execution raises it.
    void deferFailure(d_Error *failure);

    // The object under construction and the embedded persistent objects it
    // still has to construct.
    void setConstructing(d_Object *obj, unsigned long embedded);
    d_Object *getConstructing() const { return constructing; }
    unsigned long getEmbeddedLeft() const { return embeddedLeft; }
    void countDownEmbedded();
    void forgetConstructing();
    // The held object a part embedded in it (a collection member) belongs
    // to: recorded while the owner is built, so that a change announced on
    // the part marks the owner, whose record holds the part. ownerOf gives
    // null for an address no part was recorded at, or whose owner is no
    // longer held. A read-only transaction records none.
    void recordPart(const d_Object *part, d_Object *owner);
    d_Object *ownerOf(const d_Object *part) const;

    int getStatus() const { return status; }
    unsigned long getObjectCount() const { return static_cast<unsigned long>(heldCount); }
    unsigned long getReservedCount() const { return static_cast<unsigned long>(reserved.size()); }
    unsigned long getDeletedCount() const { return static_cast<unsigned long>(deleted.size()); }
    bool isDeleted(const oObjectId &oid) const { return deleted.count(oid) != 0; }
    d_Session *getSession() const { return session; }
    // Where the objects of this transaction are allocated; made on first use
    // and retired when the transaction closes (see oObjectArena).
    oObjectArena *objectArena();
    // Objects in the order they were added.
    std::vector<d_Object *> heldObjects() const;

private:
    // Writes the transaction's objects at commit and checkpoint, and puts
    // its bookkeeping back when that fails.
    friend class oTransactionWriter;

    // Numbers taken back, ordered by the number only.
    static bool numberOrder(const std::pair<oObjectId, d_Object *> &a, const std::pair<oObjectId, d_Object *> &b);
    void lockForDeletion(const oObjectId &oid, bool held);
    static void runDeleteHook(const oObjectId &oid);
    void forgetReservation(const oObjectId &oid);
    void raiseDeferred();
    void dropErasedImages(d_Error *&first);
    void compact();
    void index(std::uint32_t slot, const oObjectId &oid);
    // Where the object is in `objects`; false when it is not held. Any
    // address may be asked.
    bool slotOf(const void *obj, std::uint32_t &slot) const;
    void setSlot(d_Object *obj, std::uint32_t slot);
    void leaveSession();

    // Held objects in order; removed ones leave a null hole until compacted.
    std::vector<d_Object *> objects;
    // Beside each entry of `objects`, the identifier the object is indexed
    // under and its tag: the transaction never has to read an object to take
    // it out.
    struct Place {
        oObjectId key;
        std::uint32_t tag;
        bool indexed;
    };
    std::vector<Place> places;
    // Where in `objects` a held object is: kept in the prefix its arena gave
    // it, or, for one from the heap (too large for the arena), in this table.
    struct AddressHash {
        std::size_t operator()(const void *address) const {
            return oMixHash(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address)));
        }
    };
    oFlatTable<const void *, std::uint32_t, AddressHash> outside;
    // Embedded parts by address, with their owners. An entry outlives its
    // owner when that is let go of early; ownerOf checks the owner is held,
    // and a later part at the same address replaces the entry.
    oFlatTable<const void *, d_Object *, AddressHash> owners;
    std::size_t heldCount;
    oFlatTable<oObjectId, d_Object *, oObjectIdHash> byOid;
    // Reserved numbers not yet confirmed, in the order they were reserved.
    std::vector<oObjectId> reserved;
    std::set<oObjectId> deleted;
    // Deleted identifiers whose records an execution has already deleted.
    std::set<oObjectId> erased;
    // Numbers given to objects by executions that failed, with the objects,
    // in order (see tookBack).
    std::vector<std::pair<oObjectId, d_Object *> > takenBack;
    d_Error *deferred;
    std::int32_t status;
    d_Object *constructing;
    unsigned long embeddedLeft;
    d_Session *session;
    oObjectArena *arena;
    bool readOnly;
};

#endif
