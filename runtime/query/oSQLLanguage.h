#ifndef TALVOR_QUERY_OSQLLANGUAGE_H
#define TALVOR_QUERY_OSQLLANGUAGE_H

#include <functional>

#include "core/d_String.h"
#include "core/oMutex.h"
#include "objects/d_Ref_Any.h"
#include "query/oQItem.h"
#include "query/oQValue.h"
#include "schema/oArray.h"

class d_Database;
class oDomain;
class oQFilter;
class oInterface;
class oStorage;
template <class T>
class d_Varray;

// Selects the objects of one class whose stored members satisfy a predicate
// such as "Customer.age > 30 AND Customer.name LIKE 'Iv%'". A predicate is a
// flat sequence of operands (member paths that start with the queried class
// and may follow references, decimal numbers, quoted strings) and operators,
// evaluated by precedence without parentheses. The class's records are
// scanned in record-number order straight from the storage: only the members
// the predicate names are decoded, and no object is built.
//
// A predicate must alternate operands and binary operators, with any number
// of NOT in front of an operand; anything else is a syntax error (3200), as
// is a member that is not stored or whose type predicates do not compare. A
// comparison of operands whose types do not go together is no error: the
// object just does not match. So does a path through a null reference or to a
// deleted object, and a division by zero. A record that does not hold a
// member the predicate reads is damaged: the scan stops with 2105 naming the
// object, over 4108 naming the member.
//
// Every scan holds one lock of the process, so queries scan one at a time;
// the predicate is parsed before the lock is taken. While the object manager
// runs, a scan also holds its lock, which every other storage operation of
// the process holds: records are never read while a commit writes them.
class oSQLLanguage {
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

    // The most member steps one path may take (3200 beyond).
    static const unsigned long MAX_PATH_STEPS = 256;

    // Turns predicate text into items, checking that operands and operators
    // alternate. Member paths must start with the scanned class (null: no
    // path is accepted). Items appended before an error stay in the list.
    static void parse(oDomain *domain, const oInterface *scanned, const d_String &text, oArray<oQItem *> &items);
    // The token recognisers: each looks at the start of the text, appends its
    // item when it recognises a token and returns the characters it consumed,
    // or -1 when the text does not start with its kind of token.
    static long checkForDynamic(const char *text, oDomain *domain, const oInterface *scanned,
                                oArray<oQItem *> &items);
    static long checkForString(const char *text, oArray<oQItem *> &items);
    static long searchForNumber(const char *text, oArray<oQItem *> &items);
    static long searchForOperator(const char *text, oArray<oQItem *> &items);

    // Compiles the parsed items into the filter when they have a shape it
    // takes (see oQFilter), computing their constants once; false otherwise.
    static bool compile(oArray<oQItem *> &items, oQFilter &filter);

    // Fills the member-bound values of a working list from one record; each
    // path is replaced in the list by the value of its last step. False when
    // a path leads nowhere, and the record then does not match; a record
    // that does not decode raises (see getValue).
    static bool evaluateObject(oStorage *storage, unsigned short classId, const char *record, unsigned long size,
                               oArray<oQItem *> &items);
    // Fills one bound value from a record and follows its reference steps
    // through the storage; `value` becomes the value of the last step. False
    // when a step leads nowhere (null reference, deleted object). A record
    // that does not hold the member it names raises 4108 (under 2105 naming
    // the referenced object for a later step).
    static bool getValue(oStorage *storage, const char *record, unsigned long size, oQValue *&value);
    // Reduces the items at positions start..end to one value, and tells
    // whether it is a true boolean; false as well for a list that does not
    // alternate operands and operators or a computation without result. The
    // items are left as they are; computed values live only until it returns.
    // Each item is looked at once: the cost is linear in the list's length.
    static bool evaluate(oArray<oQItem *> &items, int start, int end);

private:
    // Whether record `number` of the target satisfies the items; a record
    // whose named members cannot be read raises 2105 naming it.
    // What evaluations use besides the items, kept by a scan from one record
    // to the next so that a record is evaluated with no allocation but its
    // computed values.
    struct Scratch;
    static bool evaluate(oArray<oQItem *> &items, int start, int end, Scratch &scratch);
    // The value the items at start..end reduce to; null as evaluate() says.
    static const oQValue *reduce(oArray<oQItem *> &items, int start, int end, Scratch &scratch);
    static bool matches(const Target &target, unsigned long number, const char *record, unsigned long size,
                        oArray<oQItem *> &items, oArray<oQItem *> &working, Scratch &scratch);

#ifndef TALVOR_SINGLE_THREAD
    static oMutex _lock;
#endif
};

#endif
