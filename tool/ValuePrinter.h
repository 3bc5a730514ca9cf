#ifndef TALVOR_TOOL_VALUEPRINTER_H
#define TALVOR_TOOL_VALUEPRINTER_H

#include <ostream>
#include <string>

#include "Value.h"

// Writes objects the way dump and query show them: as text, one member a
// line under the object's identifier, or as JSON, one object a line.
class ValuePrinter {
public:
    explicit ValuePrinter(bool json) : json(json) {}

    // `object` is an OBJECT value; `id` its identifier, `className` its class.
    void printObject(std::ostream &out, const std::string &id, const std::string &className,
                     const Value &object) const;
    // One value inline, in the printer's form.
    std::string inlineValue(const Value &value) const;
    // A string with quotes, its control characters and quotes escaped.
    static std::string quoted(const std::string &text);
    // A JSON string of any bytes: control characters escaped as \u00XX, and
    // each byte that is not part of well-formed UTF-8 as the lone surrogate
    // \uDCXX, which no UTF-8 text holds, so a reader gets the bytes back.
    static std::string jsonString(const std::string &text);

private:
    std::string textValue(const Value &value) const;
    std::string jsonValue(const Value &value) const;

    bool json;
};

#endif
