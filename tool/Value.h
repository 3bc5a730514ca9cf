#ifndef TALVOR_TOOL_VALUE_H
#define TALVOR_TOOL_VALUE_H

#include <string>
#include <utility>
#include <vector>

// One decoded member value, as dump and query print it: a number, a text,
// bytes, an identifier, a list, a dictionary, an embedded object, or a mark
// saying why the value could not be read.
struct Value {
    enum Kind {
        NONE,
        INTEGER,
        UNSIGNED,
        REAL,
        BOOLEAN,
        CHARACTER,
        STRING,
        BINARY,
        REFERENCE,
        LIST,
        DICTIONARY,
        OBJECT,
        UNREADABLE
    };

    Kind kind = NONE;
    long long integer = 0;
    unsigned long long natural = 0;
    double real = 0;
    // The digits a REAL is printed with: 9 for a float, 17 for a double.
    int digits = 17;
    bool flag = false;
    // STRING and BINARY bytes, CHARACTER's byte, REFERENCE's identifier,
    // UNREADABLE's reason.
    std::string text;
    std::vector<Value> items;                            // LIST
    std::vector<std::pair<std::string, Value> > fields;  // DICTIONARY entries, OBJECT members

    static Value none() { return Value(); }
    static Value ofText(Kind kind, std::string text) {
        Value value;
        value.kind = kind;
        value.text = std::move(text);
        return value;
    }
    static Value unreadable(std::string why) { return ofText(UNREADABLE, std::move(why)); }
};

#endif
