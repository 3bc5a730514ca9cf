#include "query/oQValueInteger.h"

#include <limits>
#include <type_traits>

#include "core/oMemoryManager.h"
#include "query/oQValueBoolean.h"

template <class T, oQValue::types Code>
oQValue *oQValueInteger<T, Code>::compute(oQOperator *op, oQValue *right) {
    std::int64_t wide;
    if (op == nullptr || right == nullptr || !right->getInteger(wide)) return nullptr;
    if (op->isComparison()) return oMemoryManager::create<oQValueBoolean>(compareExactly(op, wide));
    // A truth value on the right (0 or 1) is compared, never computed with.
    if (!op->isArithmetic() || right->getValueType() == vBoolean) return nullptr;
    if constexpr (Code != vLongLong) {
        if (right->getValueType() == vLongLong) {
            oQValueLongLong widened(value);
            return widened.compute(op, right);
        }
    }
    // Converted to this type as a cast does: modulo its width.
    T result;
    if (!arithmetic(op->getType(), value, static_cast<T>(wide), result)) return nullptr;
    return makeResult(result);
}

// The comparison compute() makes a truth value of, answered as it would be.
template <class T, oQValue::types Code>
bool oQValueInteger<T, Code>::compareInPlace(oQOperator *op, oQValue *right, bool &truth) {
    std::int64_t wide;
    if (op == nullptr || !op->isComparison() || right == nullptr || !right->getInteger(wide)) return false;
    truth = compareExactly(op, wide);
    return true;
}

// Every member type and literal fits a signed 64-bit number exactly, so the
// comparison there is the comparison of the numbers themselves.
template <class T, oQValue::types Code>
bool oQValueInteger<T, Code>::compareExactly(oQOperator *op, std::int64_t right) const {
    return oQOperator::compare(op->getType(), static_cast<std::int64_t>(value), right);
}

template <class T, oQValue::types Code>
bool oQValueInteger<T, Code>::arithmetic(oQOperator::types type, T left, T right, T &result) {
    // Sums, differences and products are taken in unsigned arithmetic at
    // least 32 bits wide, whose wrap-around is defined, and cut back to this
    // type.
    using Word = typename std::conditional<(sizeof(T) > 4), std::uint64_t, std::uint32_t>::type;
    Word a = static_cast<Word>(left);
    Word b = static_cast<Word>(right);
    switch (type) {
        case oQOperator::opAdd: result = static_cast<T>(a + b); return true;
        case oQOperator::opSub: result = static_cast<T>(a - b); return true;
        case oQOperator::opMul: result = static_cast<T>(a * b); return true;
        case oQOperator::opDiv:
            if (right == 0) return false;
            // The one quotient that does not fit its type wraps to the dividend.
            if (std::is_signed<T>::value && left == std::numeric_limits<T>::min() && right == static_cast<T>(-1))
                result = left;
            else
                result = static_cast<T>(left / right);
            return true;
        default: return false;
    }
}

template <class T, oQValue::types Code>
oQValue *oQValueInteger<T, Code>::makeResult(T result) const {
    if constexpr (Code == oQValue::vULong)
        return oMemoryManager::create<oQValueLong>(static_cast<std::int32_t>(result));
    else
        return oMemoryManager::create<oQValueInteger>(result);
}

template class oQValueInteger<std::int16_t, oQValue::vShort>;
template class oQValueInteger<std::uint16_t, oQValue::vUShort>;
template class oQValueInteger<std::int32_t, oQValue::vLong>;
template class oQValueInteger<std::uint32_t, oQValue::vULong>;
template class oQValueInteger<std::int64_t, oQValue::vLongLong>;
