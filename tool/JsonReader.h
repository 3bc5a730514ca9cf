#ifndef TALVOR_TOOL_JSONREADER_H
#define TALVOR_TOOL_JSONREADER_H

#include <string>
#include <utility>
#include <vector>

// One parsed JSON value.
struct JsonValue {
    enum Kind { NUL, BOOLEAN, NUMBER, STRING, ARRAY, OBJECT };
    Kind kind = NUL;
    bool flag = false;
    double number = 0;
    std::string text;  // a STRING's bytes; a NUMBER's digits as written
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue> > fields;

    // The member named `name` of an OBJECT; null when there is none.
    const JsonValue *member(const std::string &name) const;
};

// A strict reader of one JSON text: the grammar of RFC 8259 and nothing
// more (no comments, no trailing commas, no bare NaN, no raw control
// characters, raw text well-formed UTF-8), with the one reading a loader of
// the tool's dumps adds: an escaped lone surrogate \uDC80 to \uDCFF stands
// for the byte 0x80 to 0xFF that was not UTF-8 in the stored string.
class JsonReader {
public:
    // False with `error` set when the text is not one JSON value.
    static bool parse(const std::string &text, JsonValue &value, std::string &error);

private:
    explicit JsonReader(const std::string &text) : text(text), at(0) {}
    bool value(JsonValue &into, int depth);
    bool string(std::string &into);
    bool escape(std::string &into);
    bool hex4(unsigned &code);
    bool number(JsonValue &into);
    bool literal(const char *word);
    bool rawCharacter(std::string &into);
    void blanks();
    bool fail(const std::string &why);

    const std::string &text;
    std::size_t at;
    std::string error;
};

#endif
