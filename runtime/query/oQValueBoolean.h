#ifndef TALVOR_QUERY_OQVALUEBOOLEAN_H
#define TALVOR_QUERY_OQVALUEBOOLEAN_H

#include "core/d_Types.h"
#include "query/oQValue.h"

// A truth value: a boolean member, or the result of a comparison or of a
// logical operator. Its right operand must be a truth value too; NOT has
// none.
class oQValueBoolean : public oQValue {
public:
    explicit oQValueBoolean(bool value = false) : oQValue(vBoolean), value(value) {}

    bool getValue() const { return value; }
    oQValue *compute(oQOperator *op, oQValue *right) override;

protected:
    char *valueAddress() override { return reinterpret_cast<char *>(&value); }

private:
    d_Boolean value;
};

#endif
