#ifndef TALVOR_QUERY_OQOPERATOR_H
#define TALVOR_QUERY_OQOPERATOR_H

#include <cstdint>

#include "query/oQItem.h"

// An operator of a predicate. Precedence decides the order of reduction:
// the higher binds tighter.
class oQOperator : public oQItem {
public:
    enum types {
        opEq = 0,
        opGt = 1,
        opLt = 2,
        opNe = 3,
        opGe = 4,
        opLe = 5,
        opLike = 6,
        opAdd = 7,
        opSub = 8,
        opMul = 9,
        opDiv = 10,
        opAnd = 11,
        opOr = 12,
        opNot = 13
    };
    static const unsigned TYPE_COUNT = 14;
    static const std::uint8_t precedences[TYPE_COUNT];

    explicit oQOperator(types type);

    types getType() const { return opType; }
    long getPrecedence() const { return precedence; }
    // NOT takes one operand, standing after it; every other operator two.
    bool isUnary() const { return opType == opNot; }
    bool isComparison() const { return opType <= opLike; }
    bool isArithmetic() const { return opType >= opAdd && opType <= opDiv; }
    // The text an operator is written with, for messages.
    const char *getText() const;
    // How two values of one type compare under a comparison (LIKE is
    // equality for them); false under any other operator.
    template <class T>
    static bool compare(types type, T left, T right) {
        switch (type) {
            case opEq:
            case opLike: return left == right;
            case opGt: return left > right;
            case opLt: return left < right;
            case opNe: return left != right;
            case opGe: return left >= right;
            case opLe: return left <= right;
            default: return false;
        }
    }

private:
    types opType;
    std::int32_t precedence;
};

#endif
