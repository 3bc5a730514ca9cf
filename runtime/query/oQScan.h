#ifndef TALVOR_QUERY_OQSCAN_H
#define TALVOR_QUERY_OQSCAN_H

#include <functional>

#include "core/oMutex.h"
#include "objects/d_Ref_Any.h"
#include "query/oQEvaluator.h"
#include "query/oQPredicate.h"

class oDomain;
class oRecordWalk;
class oStorage;

// One scan of the records of a class for those that satisfy a predicate. The
// records are read in record-number order straight from the storage: only
// the members the predicate names are decoded, and no object is built. A
// record the compiled tests can read is answered by them, any other by the
// general evaluator.
//
// Every scan holds one lock of the process while it reads, so queries scan
// one at a time; the predicate is parsed before that. While the object
// manager runs, a scan also holds its lock, which every other storage
// operation of the process holds: records are never read while a commit
// writes them.
class oQScan {
public:
    // Where a scan reads: the class with the given id (its objects carry the
    // database id), whose records lie in the storage of the database whose
    // classes the domain holds.
    struct Target {
        oStorage *storage;
        oDomain *domain;
        unsigned char databaseId;
        unsigned short classId;
    };
    // Takes each match in record-number order; returns false to stop the scan.
    using Sink = std::function<bool(const d_Ref_Any &)>;

    // Parses the predicate against the target's class (see oQPredicate).
    oQScan(const Target &target, const char *predicate);

    // Hands a reference to every object that satisfies the predicate to the
    // sink. A record the predicate cannot read stops the scan with 2105
    // naming its object, over the cause.
    void run(const Sink &onMatch);
    // Goes on from the last match this call gave (the first record at the
    // start): true with the next match in `found`, false past the last
    // record. The locks are held for the call only, so that the caller may
    // load and change objects between calls; records stored meanwhile are
    // found when they lie past the position.
    bool next(d_Ref_Any &found);

    // The record entries of the class in the storage, deleted ones included.
    static unsigned long countEntries(oStorage *storage, unsigned short classId);

private:
    bool matches(unsigned long number, const char *record, unsigned long size);
    // Whether the record of that number satisfies the predicate.
    bool accepts(unsigned long number, const char *record, unsigned long size);
    d_Ref_Any referenceTo(unsigned long number) const;
    // Moves `number` to the first record from it on, below `count`, that
    // satisfies the predicate; false when there is none.
    bool advance(oRecordWalk &walk, unsigned long &number, unsigned long count);

    Target target;
    oQPredicate predicate;
    oQEvaluator evaluator;
    unsigned long position = 0;  // the record next() reads first

#ifndef TALVOR_SINGLE_THREAD
    static oMutex _lock;
#endif
};

#endif
