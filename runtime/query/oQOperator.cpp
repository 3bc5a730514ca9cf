/*
 * Looks up each operator's precedence and text in tables indexed by its type.
 */
#include "query/oQOperator.h"

// By type: comparisons 5, + and - 6, * and / 7, AND 4, OR 3, NOT 8.
const std::uint8_t oQOperator::precedences[oQOperator::TYPE_COUNT] = {5, 5, 5, 5, 5, 5, 5, 6, 6, 7, 7, 4, 3, 8};

oQOperator::oQOperator(types type) : oQItem(OPERATOR), opType(type), precedence(precedences[type]) {}

const char *oQOperator::getText() const {
    static const char *const texts[TYPE_COUNT] = {"=", ">", "<", "!=", ">=",  "<=", "LIKE",
                                                  "+", "-", "*", "/",  "AND", "OR", "NOT"};
    return texts[opType];
}
