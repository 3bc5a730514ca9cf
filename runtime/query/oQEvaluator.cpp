#include "query/oQEvaluator.h"

namespace {

bool isBinaryOperator(const oQItem *item) {
    return item->isOperator() && !static_cast<const oQOperator *>(item)->isUnary();
}

bool isNot(const oQItem *item) { return item->isOperator() && static_cast<const oQOperator *>(item)->isUnary(); }

// Keeps a computed value alive until the evaluation ends and hands it back;
// null stays null.
oQValue *kept(oQValue *result, oQItems &pool) {
    if (result != nullptr) oQItem::append(pool.list, result);
    return result;
}

// The operands and binary operators met so far whose reduction waits for an
// operator that binds less tightly. Each item goes on and off once, so an
// evaluation costs time linear in the number of items. The stacks are
// borrowed, so that the evaluator keeps their room from one reduction to the
// next.
class ReductionStacks {
public:
    // Comparisons that need no new value give one of `truths` (false, true),
    // which outlive the evaluation and are never changed.
    ReductionStacks(std::vector<oQValue *> &operands, std::vector<oQOperator *> &operators, oQValue *const *truths)
        : operands(operands), operators(operators), truths(truths) {
        operands.clear();
        operators.clear();
    }
    void pushOperand(oQValue *value) { operands.push_back(value); }
    // Reduces every waiting operator that binds at least as tightly as
    // `precedence` (so equal precedences group from the left), then lets
    // the new operator wait; false when a computation has no result.
    bool pushOperator(oQOperator *op, oQItems &pool) {
        if (!reduceWhile(op->getPrecedence(), pool)) return false;
        operators.push_back(op);
        return true;
    }
    // Reduces what is left to one value; null when a computation fails.
    oQValue *finish(oQItems &pool) {
        if (!reduceWhile(LOWEST, pool) || operands.size() != 1) return nullptr;
        return operands.back();
    }

private:
    static constexpr long LOWEST = -1;

    bool reduceWhile(long precedence, oQItems &pool) {
        while (!operators.empty() && operators.back()->getPrecedence() >= precedence) {
            if (operands.size() < 2) return false;
            oQValue *right = operands.back();
            operands.pop_back();
            bool truth;
            oQValue *result = operands.back()->compareInPlace(operators.back(), right, truth)
                                  ? truths[truth ? 1 : 0]
                                  : kept(operands.back()->compute(operators.back(), right), pool);
            operators.pop_back();
            if (result == nullptr) return false;
            operands.back() = result;
        }
        return true;
    }

    std::vector<oQValue *> &operands;
    std::vector<oQOperator *> &operators;
    oQValue *const *truths;
};

}  // namespace

bool oQEvaluator::evaluate(const oArray<oQItem *> &items, int start, int end) {
    const oQValue *value = reduce(items, start, end);
    return value != nullptr && value->getValueType() == oQValue::vBoolean &&
           static_cast<const oQValueBoolean *>(value)->getValue();
}

const oQValue *oQEvaluator::reduce(const oArray<oQItem *> &items, int start, int end) {
    if (start < 0 || end < start || static_cast<unsigned long>(end) >= items.getCount()) return nullptr;
    // Values computed by the previous reduction go when this one starts (or
    // with the evaluator): each result is read before the next reduction.
    oQItem::releaseAll(computed.list);
    // The common predicate, one comparison of two values, is answered
    // straight away when it needs no new value; the stacks give the same.
    bool truth;
    if (end - start == 2 && items[start]->isValue() && items[end]->isValue() && isBinaryOperator(items[start + 1]) &&
        static_cast<oQValue *>(items[start])
            ->compareInPlace(static_cast<oQOperator *>(items[start + 1]), static_cast<oQValue *>(items[end]), truth))
        return truths[truth ? 1 : 0];
    ReductionStacks stacks(operands, operators, truths);
    // One pass from the left. An operand comes with the run of NOT in front
    // of it, applied innermost first (NOT binds tightest); a binary operator
    // first reduces the waiting operators that bind at least as tightly.
    // So 2 + 3 * 4 = 14 takes the product, then the sum, then compares.
    int i = start;
    while (i <= end) {
        int operand = i;
        while (operand <= end && isNot(items[operand])) ++operand;
        if (operand > end || !items[operand]->isValue()) return nullptr;
        oQValue *value = static_cast<oQValue *>(items[operand]);
        for (int k = operand - 1; k >= i; --k) {
            value = kept(value->compute(static_cast<oQOperator *>(items[k]), nullptr), computed);
            if (value == nullptr) return nullptr;
        }
        stacks.pushOperand(value);
        i = operand + 1;
        if (i > end) break;
        if (!isBinaryOperator(items[i]) || i == end) return nullptr;
        if (!stacks.pushOperator(static_cast<oQOperator *>(items[i]), computed)) return nullptr;
        ++i;
    }
    return stacks.finish(computed);
}
