#ifndef TALVOR_QUERY_OQVALUEINTEGER_H
#define TALVOR_QUERY_OQVALUEINTEGER_H

#include <cstdint>

#include "query/oQValue.h"

// An integer operand of one of the four widths and signs that members can
// have. The right operand of a comparison or of arithmetic may be any of the
// four; it is converted to this value's type first, and the operation runs
// in this type (signed or unsigned as it is). Arithmetic wraps around in
// that type and yields a value of it, except that unsigned 32-bit arithmetic
// yields a signed 32-bit value. A division by zero has no result.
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
    static bool arithmetic(oQOperator::types type, T left, T right, T &result);
    oQValue *makeResult(T result) const;

    T value;
};

using oQValueShort = oQValueInteger<std::int16_t, oQValue::vShort>;
using oQValueUShort = oQValueInteger<std::uint16_t, oQValue::vUShort>;
using oQValueLong = oQValueInteger<std::int32_t, oQValue::vLong>;
using oQValueULong = oQValueInteger<std::uint32_t, oQValue::vULong>;

#endif
