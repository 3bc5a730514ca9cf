#include "query/oQValueString.h"

#include <cstring>

#include "core/oMemoryManager.h"
#include "query/oQValueBoolean.h"

bool oQValueString::like(const char *text, const char *pattern) {
    const char *wildcard = std::strchr(pattern, '%');
    if (wildcard == nullptr) return std::strcmp(text, pattern) == 0;
    return std::strncmp(text, pattern, static_cast<std::size_t>(wildcard - pattern)) == 0;
}

oQValue *oQValueString::compute(oQOperator *op, oQValue *right) {
    if (op == nullptr || right == nullptr || right->getValueType() != vString) return nullptr;
    const char *a = value.c_str();
    const char *b = static_cast<oQValueString *>(right)->value.c_str();
    bool result;
    switch (op->getType()) {
        case oQOperator::opEq: result = std::strcmp(a, b) == 0; break;
        case oQOperator::opGt: result = std::strcmp(a, b) > 0; break;
        case oQOperator::opLt: result = std::strcmp(a, b) < 0; break;
        case oQOperator::opNe: result = std::strcmp(a, b) != 0; break;
        case oQOperator::opGe: result = std::strcmp(a, b) >= 0; break;
        case oQOperator::opLe: result = std::strcmp(a, b) <= 0; break;
        case oQOperator::opLike: result = like(a, b); break;
        default: return nullptr;
    }
    return oMemoryManager::create<oQValueBoolean>(result);
}
