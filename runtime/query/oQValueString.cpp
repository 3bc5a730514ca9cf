#include "query/oQValueString.h"

#include <cstring>

#include "core/oMemoryManager.h"
#include "query/oQValueBoolean.h"

namespace {
// The bytes of the character that starts at `text`: a UTF-8 lead byte and
// the continuation bytes after it count as one character.
std::size_t characterLength(const char *text) {
    std::size_t length = 1;
    while ((static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) ++length;
    return length;
}
}  // namespace

bool oQValueString::like(const char *text, const char *pattern) {
    // Matches from the left, remembering only the last '%' met: when what
    // follows it fails, that '%' takes one more character and the rest of
    // the pattern is tried again from there. An earlier '%' never needs to
    // take more, since the last one can take whatever it would have. So no
    // recursion, and at most (text length x pattern length) steps.
    const char *afterWildcard = nullptr;  // the pattern just past the last '%'
    const char *wildcardEnd = nullptr;    // where the text that '%' takes ends
    while (*text != '\0') {
        if (*pattern == '%') {
            // A '%' that ends the pattern takes the rest, whatever it is.
            if (*++pattern == '\0') return true;
            afterWildcard = pattern;
            wildcardEnd = text;
        } else if (*pattern == '_') {
            ++pattern;
            text += characterLength(text);
        } else if (*pattern != '\0' && *pattern == *text) {
            ++pattern;
            ++text;
        } else if (afterWildcard != nullptr) {
            wildcardEnd += characterLength(wildcardEnd);
            text = wildcardEnd;
            pattern = afterWildcard;
        } else {
            return false;
        }
    }
    while (*pattern == '%') ++pattern;
    return *pattern == '\0';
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
