#ifndef TALVOR_QUERY_OQEVALUATOR_H
#define TALVOR_QUERY_OQEVALUATOR_H

#include <vector>

#include "query/oQItem.h"
#include "query/oQItems.h"
#include "query/oQOperator.h"
#include "query/oQValue.h"
#include "query/oQValueBoolean.h"
#include "schema/oArray.h"

// Reduces a run of predicate items to one value, by precedence and then from
// the left, without parentheses: NOT binds tightest, then * and /, + and -,
// the comparisons, AND, and OR last. The items are read, never changed.
//
// A comparison of operands whose types do not go together, a division by
// zero and a list that does not alternate operands and operators have no
// value; a predicate is true only when its value is a true boolean. An
// evaluator keeps its working room from one reduction to the next, so that a
// scan reduces record after record with no allocation but the values it
// computes; each reduction frees the values computed by the previous one.
class oQEvaluator {
public:
    oQEvaluator() = default;
    oQEvaluator(const oQEvaluator &) = delete;
    oQEvaluator &operator=(const oQEvaluator &) = delete;

    // Whether the items at positions start..end reduce to a true boolean;
    // false as well for a range outside the list. Each item is looked at
    // once: the cost is linear in the length of the range.
    bool evaluate(const oArray<oQItem *> &items, int start, int end);
    // The value the items at start..end reduce to, or null where evaluate()
    // says false for want of a value; valid until the next reduction.
    const oQValue *reduce(const oArray<oQItem *> &items, int start, int end);

private:
    oQItems computed;
    std::vector<oQValue *> operands;
    std::vector<oQOperator *> operators;
    // Comparisons that need no new value give one of these (false, true),
    // which are never changed.
    oQValueBoolean no{false};
    oQValueBoolean yes{true};
    oQValue *const truths[2] = {&no, &yes};
};

#endif
