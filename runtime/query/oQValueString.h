#ifndef TALVOR_QUERY_OQVALUESTRING_H
#define TALVOR_QUERY_OQVALUESTRING_H

#include "core/d_String.h"
#include "query/oQValue.h"

// A text operand: a string member or a quoted literal. Compared byte by byte
// with another text; LIKE matches a prefix pattern.
class oQValueString : public oQValue {
public:
    explicit oQValueString(const char *text = "") : oQValue(vString), value(text) {}

    const d_String &getValue() const { return value; }
    oQValue *compute(oQOperator *op, oQValue *right) override;

    // The pattern up to its first '%' is a prefix the text must start with
    // (anything after the '%' is ignored); without a '%' the text must equal
    // the pattern.
    static bool like(const char *text, const char *pattern);

protected:
    char *valueAddress() override { return reinterpret_cast<char *>(&value); }

private:
    d_String value;
};

#endif
