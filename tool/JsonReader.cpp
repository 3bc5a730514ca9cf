#include "JsonReader.h"

#include <cstdlib>
#include <cstring>

namespace {
// Encodes a code point as UTF-8: 0xE9 gives C3 A9; callers pass at most 0x10FFFF.
void appendUtf8(std::string &out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Linear search: with a repeated key the first field wins.
const JsonValue *JsonValue::member(const std::string &name) const {
    for (const auto &field : fields) {
        if (field.first == name) return &field.second;
    }
    return nullptr;
}

bool JsonReader::parse(const std::string &text, JsonValue &value, std::string &error) {
    JsonReader reader(text);
    bool ok = reader.value(value, 0);
    if (ok) {
        reader.blanks();
        // Only blanks may follow the value: "1 2" fails with text after the value at byte 2.
        if (reader.at != text.size()) ok = reader.fail("text after the value");
    }
    error = reader.error;
    return ok;
}

bool JsonReader::fail(const std::string &why) {
    // Keeps the first message, so the outer callers' returns do not overwrite where the failure
    // began.
    if (error.empty()) error = why + " at byte " + std::to_string(at);
    return false;
}

// strchr also matches the terminating NUL, hence the separate test for a zero byte.
void JsonReader::blanks() {
    while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr && text[at] != 0) ++at;
}

bool JsonReader::literal(const char *word) {
    std::size_t length = std::strlen(word);
    // A shorter remaining text compares unequal, so "tru" at the end fails.
    if (text.compare(at, length, word) != 0) return fail("an unknown word");
    at += length;
    return true;
}

bool JsonReader::value(JsonValue &into, int depth) {
    // Depth 0 is the top value, so 65 nested levels parse and a 66th fails.
    if (depth > 64) return fail("nesting too deep");
    blanks();
    if (at == text.size()) return fail("no value");
    char c = text[at];
    if (c == '{') {
        into.kind = JsonValue::OBJECT;
        ++at;
        blanks();
        if (at < text.size() && text[at] == '}') return ++at, true;
        for (;;) {
            blanks();
            std::pair<std::string, JsonValue> field;
            // A trailing comma leaves no string here: {"a":1,} fails as not a string.
            if (!string(field.first)) return false;
            blanks();
            if (at == text.size() || text[at] != ':') return fail("no colon");
            ++at;
            if (!value(field.second, depth + 1)) return false;
            into.fields.push_back(field);
            blanks();
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == '}') return ++at, true;
            return fail("an object not closed");
        }
    }
    if (c == '[') {
        into.kind = JsonValue::ARRAY;
        ++at;
        blanks();
        if (at < text.size() && text[at] == ']') return ++at, true;
        for (;;) {
            JsonValue item;
            // A trailing comma fails here too: [1,] fails in number() as not a value.
            if (!value(item, depth + 1)) return false;
            into.items.push_back(item);
            blanks();
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == ']') return ++at, true;
            return fail("an array not closed");
        }
    }
    if (c == '"') {
        into.kind = JsonValue::STRING;
        return string(into.text);
    }
    if (c == 't' || c == 'f') {
        into.kind = JsonValue::BOOLEAN;
        into.flag = c == 't';
        return literal(c == 't' ? "true" : "false");
    }
    // null sets no kind: the value keeps the kind it already had.
    if (c == 'n') return literal("null");
    return number(into);
}

// Follows JSON's number grammar and keeps the exact text, which the loader reads again in the
// slot's own type.
bool JsonReader::number(JsonValue &into) {
    std::size_t start = at;
    if (at < text.size() && text[at] == '-') ++at;
    if (at == text.size() || !isDigit(text[at])) return fail("not a value");
    // A leading 0 takes no more digits: in "01" the 1 is left over and the caller fails.
    if (text[at] == '0') {
        ++at;
    } else {
        while (at < text.size() && isDigit(text[at])) ++at;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (at == text.size() || !isDigit(text[at])) return fail("no digit after the point");
        while (at < text.size() && isDigit(text[at])) ++at;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (at == text.size() || !isDigit(text[at])) return fail("no digit in the exponent");
        while (at < text.size() && isDigit(text[at])) ++at;
    }
    into.kind = JsonValue::NUMBER;
    into.text = text.substr(start, at - start);
    into.number = std::strtod(into.text.c_str(), nullptr);
    return true;
}

bool JsonReader::string(std::string &into) {
    if (at == text.size() || text[at] != '"') return fail("not a string");
    ++at;
    while (at < text.size() && text[at] != '"') {
        if (text[at] == '\\') {
            if (!escape(into)) return false;
        } else if (!rawCharacter(into)) {
            return false;
        }
    }
    if (at == text.size()) return fail("a string not closed");
    ++at;
    return true;
}

bool JsonReader::rawCharacter(std::string &into) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x20) return fail("a raw control character in a string");
    // C0, C1 and F5 upward are never valid leads; 0x7F >> length then masks the payload bits: 0x1F
    // for two bytes, 0x0F for three, 0x07 for four.
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || text.size() - at < length) return fail("bytes that are not UTF-8");
    unsigned code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return fail("bytes that are not UTF-8");
        code = code << 6 | (next & 0x3F);
    }
    static const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, code points past 0x10FFFF and encoded surrogates: E0 80 80 decodes
    // to 0, below 0x800, and fails.
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return fail("bytes that are not UTF-8");
    }
    into.append(text, at, length);
    at += length;
    return true;
}

bool JsonReader::hex4(unsigned &code) {
    // Needs four bytes left; `at` moves past each digit as it is read.
    if (text.size() - at < 4) return fail("a short \\u escape");
    code = 0;
    for (int i = 0; i < 4; ++i) {
        char c = text[at++];
        int digit = isDigit(c)             ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return fail("a bad \\u escape");
        code = code << 4 | static_cast<unsigned>(digit);
    }
    return true;
}

bool JsonReader::escape(std::string &into) {
    ++at;
    if (at == text.size()) return fail("an escape at the end");
    char c = text[at++];
    const char *simple = std::strchr("\"\\/bfnrt", c);
    // c != 0 because strchr finds the terminator for a NUL byte; the letter's index picks the same
    // position in meaning, so n gives a newline.
    if (c != 0 && simple != nullptr && c != 'u') {
        static const char meaning[] = "\"\\/\b\f\n\r\t";
        into += meaning[simple - "\"\\/bfnrt"];
        return true;
    }
    if (c != 'u') return fail("an unknown escape");
    unsigned code;
    if (!hex4(code)) return false;
    if (code >= 0xDC80 && code <= 0xDCFF) {
        into += static_cast<char>(code & 0xFF);  // a byte that was not UTF-8
        return true;
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
        unsigned low;
        if (text.compare(at, 2, "\\u") != 0) return fail("a lone high surrogate");
        at += 2;
        if (!hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail("a high surrogate without its low one");
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
        return fail("a lone low surrogate");
    }
    appendUtf8(into, code);
    return true;
}
