#ifndef TALVOR_QUERY_OSQLLANGUAGE_H
#define TALVOR_QUERY_OSQLLANGUAGE_H

#include "objects/d_Ref_Any.h"
#include "query/oQScan.h"

class d_Database;
template <class T>
class d_Varray;

// Selects the objects of one class whose stored members satisfy a predicate
// such as "Customer.age > 30 AND Customer.name LIKE 'Iv%'": the entry to the
// query engine. The predicate's text becomes items (oQTokenizer) that make
// the parsed predicate (oQPredicate), which a scan of the class's records
// (oQScan) reads each record into and reduces (oQEvaluator), or tests on the
// record bytes where it compiles (oQFilter).
//
// A predicate must alternate operands and binary operators, with any number
// of NOT in front of an operand; anything else is a syntax error (3200), as
// is a member that is not stored or whose type predicates do not compare. A
// comparison of operands whose types do not go together is no error: the
// object just does not match. So does a path through a null reference or to
// a deleted object, and a division by zero. A record that does not hold a
// member the predicate reads is damaged: the scan stops with 2105 naming the
// object, over 4108 naming the member.
class oSQLLanguage {
public:
    using Target = oQScan::Target;
    using Sink = oQScan::Sink;

    // Hands a reference to every object of the class that satisfies the
    // predicate to the sink. An empty or null predicate matches every object.
    static void executeQuery(const Target &target, const char *predicate, const Sink &onMatch);
    // The first object that satisfies the predicate; a null reference when none.
    static d_Ref_Any executeOne(const Target &target, const char *predicate);
    // How many objects satisfy the predicate.
    static unsigned long countObjects(const Target &target, const char *predicate);
    // The record entries of the class in the storage, deleted ones included.
    static unsigned long countObjects(oStorage *storage, unsigned short classId);

    // The same scans over the class with that id in the storage the object
    // manager keeps for an open database handle. The references carry the
    // database's open id, so they load from that database whichever others
    // are open. 1002 when the handle is closed.
    // Appends each match to the varray (nothing is scanned for a null one).
    static void executeQuery(d_Database *database, unsigned short classId, const char *predicate,
                             d_Varray<d_Ref_Any> *result);
    static void executeQuery(d_Database *database, unsigned short classId, const char *predicate,
                             const Sink &onMatch);
    static d_Ref_Any executeOne(d_Database *database, unsigned short classId, const char *predicate);
    static unsigned long countObjects(d_Database *database, unsigned short classId, const char *predicate);
    // Where the scans of the class read for an open handle; 1002 when the
    // handle is closed.
    static Target targetOf(d_Database *database, unsigned short classId);
};

#endif
