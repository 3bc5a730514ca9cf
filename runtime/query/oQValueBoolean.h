#ifndef TALVOR_QUERY_OQVALUEBOOLEAN_H
#define TALVOR_QUERY_OQVALUEBOOLEAN_H

#include <cstdint>

#include "core/d_Types.h"
#include "query/oQValue.h"

// A truth value: a boolean member, or the result of a comparison or of a
// logical operator. As a number it is 0 (false) or 1 (true), so it compares
// with numbers on either side (`Employee.active = 1`); AND and OR take truth
// values only; NOT has no right operand.
class oQValueBoolean : public oQValue {
public:
    explicit oQValueBoolean(bool value = false) : oQValue(vBoolean), value(value) {}

    bool getValue() const { return value; }
    bool getInteger(std::int64_t &number) const override {
        number = value ? 1 : 0;
        return true;
    }
    oQValue *compute(oQOperator *op, oQValue *right) override;

protected:
    char *valueAddress() override { return reinterpret_cast<char *>(&value); }

private:
    d_Boolean value;
};

#endif
