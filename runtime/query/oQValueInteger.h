#ifndef TALVOR_QUERY_OQVALUEINTEGER_H
#define TALVOR_QUERY_OQVALUEINTEGER_H

#include <cstdint>

#include "query/oQValue.h"

// An integer operand: one of the four widths and signs that members can
// have, or the signed 64-bit value of a number literal. Comparisons take the
// two operands as the numbers they are, whatever their types, so every value
// of every member type compares exactly with every literal (an unsigned
// short is below 70000, an unsigned long never equals -1).
//
// Arithmetic with a 64-bit operand on either side (a literal) runs in 64
// bits, so `member + 1` or `0 - 3000000000` are exact. Between two members
// it converts the right operand to this value's type (as a cast does) and
// runs in that type, wrapping around in it; it yields a value of this type,
// except that unsigned 32-bit arithmetic yields a signed 32-bit value. A
// division by zero has no result.
template <class T, oQValue::types Code>
class oQValueInteger : public oQValue {
public:
    explicit oQValueInteger(T value = 0) : oQValue(Code), value(value) {}

    T getValue() const { return value; }
    bool getInteger(std::int64_t &out) const override {
        out = value;
        return true;
    }
    oQValue *compute(oQOperator *op, oQValue *right) override;
    bool compareInPlace(oQOperator *op, oQValue *right, bool &truth) override;

protected:
    char *valueAddress() override { return reinterpret_cast<char *>(&value); }

private:
    bool compareExactly(oQOperator *op, std::int64_t right) const;
    static bool arithmetic(oQOperator::types type, T left, T right, T &result);
    oQValue *makeResult(T result) const;

    T value;
};

using oQValueShort = oQValueInteger<std::int16_t, oQValue::vShort>;
using oQValueUShort = oQValueInteger<std::uint16_t, oQValue::vUShort>;
using oQValueLong = oQValueInteger<std::int32_t, oQValue::vLong>;
using oQValueULong = oQValueInteger<std::uint32_t, oQValue::vULong>;
using oQValueLongLong = oQValueInteger<std::int64_t, oQValue::vLongLong>;

#endif
