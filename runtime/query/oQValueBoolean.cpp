#include "query/oQValueBoolean.h"

#include <cstdint>

#include "core/oMemoryManager.h"

oQValue *oQValueBoolean::compute(oQOperator *op, oQValue *right) {
    if (op == nullptr) return nullptr;
    if (op->getType() == oQOperator::opNot) return oMemoryManager::create<oQValueBoolean>(!value);
    if (right == nullptr || right->getValueType() != vBoolean) return nullptr;
    // Compared as the bytes they are stored as: false (0) below true (1).
    std::uint8_t a = value ? 1 : 0;
    std::uint8_t b = static_cast<oQValueBoolean *>(right)->value ? 1 : 0;
    bool result;
    switch (op->getType()) {
        case oQOperator::opEq:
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
