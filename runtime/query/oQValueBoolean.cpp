/*
 * Applies a query operator to a truth value and yields a new boolean value, or null when the
 * operator or the right operand does not fit. NOT ignores the right side; every other operator
 * reads the right side as an integer, so a truth value compares with numbers as 0 or 1.
 */
#include "query/oQValueBoolean.h"

#include <cstdint>

#include "core/oMemoryManager.h"

oQValue *oQValueBoolean::compute(oQOperator *op, oQValue *right) {
    if (op == nullptr) return nullptr;
    if (op->getType() == oQOperator::opNot) return oMemoryManager::create<oQValueBoolean>(!value);
    std::int64_t b = 0;
    if (right == nullptr || !right->getInteger(b)) return nullptr;
    // A number on the right is compared, never combined with AND or OR.
    if (right->getValueType() != vBoolean && !op->isComparison()) return nullptr;
    // Compared as numbers: false is 0, true is 1.
    std::int64_t a = value ? 1 : 0;
    bool result;
    switch (op->getType()) {
        case oQOperator::opEq:
        // LIKE on a truth value is plain equality: true LIKE 1 holds, true LIKE 2 does not.
        case oQOperator::opLike: result = a == b; break;
        case oQOperator::opGt: result = a > b; break;
        case oQOperator::opLt: result = a < b; break;
        case oQOperator::opNe: result = a != b; break;
        case oQOperator::opGe: result = a >= b; break;
        case oQOperator::opLe: result = a <= b; break;
        case oQOperator::opAnd: result = a && b; break;
        case oQOperator::opOr: result = a || b; break;
        default: return nullptr;
    }
    return oMemoryManager::create<oQValueBoolean>(result);
}
