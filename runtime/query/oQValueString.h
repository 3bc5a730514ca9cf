#ifndef TALVOR_QUERY_OQVALUESTRING_H
#define TALVOR_QUERY_OQVALUESTRING_H

#include "core/d_String.h"
#include "query/oQValue.h"

// A text operand: a string member or a quoted literal. Compared byte by byte
// with another text; LIKE matches a pattern with wildcards.
class oQValueString : public oQValue {
public:
    explicit oQValueString(const char *text = "") : oQValue(vString), value(text) {}

    const d_String &getValue() const { return value; }
    oQValue *compute(oQOperator *op, oQValue *right) override;

    // Whether the whole text matches the pattern: '%' stands for any run of
    // characters (none too), '_' for exactly one (a UTF-8 sequence counts as
    // one), and every other byte for itself. There is no escape.
    static bool like(const char *text, const char *pattern);

protected:
    char *valueAddress() override { return reinterpret_cast<char *>(&value); }

private:
    d_String value;
};

#endif
