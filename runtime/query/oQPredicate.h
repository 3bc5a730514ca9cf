#ifndef TALVOR_QUERY_OQPREDICATE_H
#define TALVOR_QUERY_OQPREDICATE_H

#include <vector>

#include "query/oQEvaluator.h"
#include "query/oQFilter.h"
#include "query/oQItem.h"
#include "query/oQItems.h"
#include "query/oQValue.h"
#include "schema/oArray.h"

class oDomain;
class oInterface;
class oStorage;

// A predicate parsed once for the scan of one class, and compiled to tests on
// the record bytes where its shape allows (see oQFilter). Its items never
// change from one record to the next: a record only sets the values its
// member paths read.
//
// A path through a null reference or to an object that is not stored leads
// nowhere, and the record then does not match. A record that does not hold a
// member a path reads is damaged: 4108 names the member, under 2105 naming
// the referenced object when the member is read from one.
class oQPredicate {
public:
    // Parses the text against the scanned class (see oQTokenizer; 3200 for
    // text it refuses). Null or empty text makes the empty predicate, which
    // every record satisfies.
    oQPredicate(oDomain *domain, const oInterface *scanned, const char *text);
    oQPredicate(const oQPredicate &) = delete;
    oQPredicate &operator=(const oQPredicate &) = delete;

    bool isEmpty() const { return items.list.getCount() == 0; }
    // The items in the order of the text, each member path by its first step
    // (a reference step owns the next).
    const oArray<oQItem *> &getItems() const { return items.list; }
    // The tests on record bytes; not compiled for a shape they do not take.
    const oQFilter &getFilter() const { return filter; }

    // Sets the values of every member path from a record of the scanned
    // class, reading the referenced objects from the storage; false when a
    // path leads nowhere.
    bool read(oStorage *storage, const char *record, unsigned long size);
    // Whether the values last read satisfy the predicate.
    bool holds(oQEvaluator &evaluator) const {
        return evaluator.evaluate(terms, 0, static_cast<int>(terms.getCount()) - 1);
    }

private:
    static bool readPath(oStorage *storage, const char *record, unsigned long size, oQValue *step);

    oQItems items;
    // The items as they are reduced: each member path stands as its last
    // step, which holds the path's value once the record is read.
    oArray<oQItem *> terms;
    // The first step of every member path, where reading a record starts.
    std::vector<oQValue *> paths;
    oQFilter filter;
};

#endif
