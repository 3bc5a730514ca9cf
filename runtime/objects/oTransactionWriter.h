#ifndef TALVOR_OBJECTS_OTRANSACTIONWRITER_H
#define TALVOR_OBJECTS_OTRANSACTIONWRITER_H

#include <cstdint>
#include <set>
#include <vector>

#include "core/oObjectId.h"
#include "objects/d_Transaction.h"

class d_Object;

// The commit protocol of one transaction: writes its objects as one unit of
// change of the files (all of it or none), and keeps the cache in step once
// the unit is past its commit point. A unit that fails leaves the
// transaction as it was before: the numbers given to its new objects are
// taken back, its reservations and the deletions done are put back. What
// the transaction holds, and under which identifiers, stays the
// transaction's; the writer reads and restores it as its friend.
class oTransactionWriter {
public:
    explicit oTransactionWriter(d_Transaction &tx) : tx(tx) {}
    oTransactionWriter(const oTransactionWriter &) = delete;
    oTransactionWriter &operator=(const oTransactionWriter &) = delete;

    // Writes the changes: new, reserved and modified objects, then deletions.
    void execute();
    // Runs execute() as one unit of change: the files get all of it or none,
    // and on failure the transaction is as it was before. A checkpoint also
    // checks, before the commit point, that every object can be made clean.
    void executeAtomically(bool checkpointing);
    // After the commit point: hands the images over, never fails.
    void refreshCacheAfterCommit();
    void refreshCacheAfterCheckpoint();

private:
    // What an execution may change in memory, kept to be put back when the
    // files are rolled back: objects not yet stored (their state and
    // identifier), the reserved numbers and the deletions done.
    struct Unstored {
        d_Object *obj;
        std::uint8_t state;
        oObjectId oid;
    };
    struct Rewind {
        std::vector<Unstored> unstored;
        std::vector<oObjectId> reserved;
        std::set<oObjectId> erased;
    };
    Rewind rewindPoint() const;
    void rewind(Rewind &point);
    void writeObject(d_Object *obj);
    void checkUnchanged(d_Object *obj);
    void writeDeletions();
    void checkCheckpointable() const;
    void handOverImages();
    // Drops the cache's entries of the objects (or identifiers) given.
    template <class Objects>
    void forgetImages(const Objects &all);
    void forgetImage(const oObjectId &oid);
    static const oObjectId *oidOf(const oObjectId &oid);
    static const oObjectId *oidOf(d_Object *obj);

    d_Transaction &tx;
};

#endif
