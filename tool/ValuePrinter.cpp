/*
 * Turns decoded Values into what dump and query print, as readable text or as JSON, chosen when
 * the printer is made. inlineValue picks textValue or jsonValue, and both recurse into lists,
 * dictionaries and objects. printObject writes a whole object either as one JSON line with id,
 * class and members, or as the identifier followed by one indented line per member. Bytes of text
 * go through jsonString, which keeps well-formed UTF-8 and escapes the rest so the bytes can be
 * recovered.
 */
#include "ValuePrinter.h"

#include <cstdio>

namespace {
// Two lowercase hex digits per byte, high half first: bytes 0x0A 0xFF give "0aff"; no bytes give
// "".
std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// JSON has no number for these, so they are strings a reader can tell from
// any other value of a number member.
std::string real(const Value &value, bool json) {
    // NaN is the only value unequal to itself. For an infinity x, x - x is NaN, which is not 0;
    // for any finite x it is 0.
    if (value.real != value.real) return json ? "\"NaN\"" : "nan";
    if (value.real - value.real != 0) {
        if (!json) return value.real > 0 ? "inf" : "-inf";
        return value.real > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    }
    char buffer[40];
    // With 17 significant digits a double reads back to the same value, and with 9 a float does.
    std::snprintf(buffer, sizeof buffer, "%.*g", value.digits, value.real);
    return buffer;
}

void appendEscape(std::string &out, unsigned code) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", code);
    out += buffer;
}

// One byte inside a quoted text: the quote, the backslash and control
// characters escaped, any other byte as it is.
void appendCharacter(std::string &out, unsigned char c) {
    if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (c == '\n') {
        out += "\\n";
    } else if (c == '\t') {
        out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
        appendEscape(out, c);
    } else {
        out += static_cast<char>(c);
    }
}

// The length of the well-formed UTF-8 sequence at text[at], or 0 when the
// byte there starts none (overlong forms, surrogates and values past
// U+10FFFF are not well-formed).
std::size_t utf8Length(const std::string &text, std::size_t at) {
    // Leads 0x80 to 0xC1 are continuation bytes or overlong two-byte starts, and 0xF5 up would go
    // past U+10FFFF, so they fall to the else and give 0.
    unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t length;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 the second byte must be at least A0, or the form is overlong. After ED it must
        // be at most 9F, which rules out the surrogates D800 to DFFF. F0 and F4 bound the
        // four-byte forms the same way.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut by the end of the text is not well-formed. "\xC3\xA9" gives 2, but "\xC3"
    // alone gives 0.
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}
}  // namespace

std::string ValuePrinter::jsonString(const std::string &text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        std::size_t length = utf8Length(text, at);
        if (length == 0) {
            appendEscape(out, 0xDC00 | c);  // a byte outside UTF-8 keeps its value in a lone low surrogate
            length = 1;
        } else if (length == 1) {
            appendCharacter(out, c);
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out + "\"";
}

// Escapes byte by byte with no UTF-8 check, so bytes from 0x80 up are written as they are.
std::string ValuePrinter::quoted(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) appendCharacter(out, c);
    return out + "\"";
}

std::string ValuePrinter::inlineValue(const Value &value) const { return json ? jsonValue(value) : textValue(value); }

std::string ValuePrinter::textValue(const Value &value) const {
    switch (value.kind) {
        case Value::NONE: return "null";
        case Value::INTEGER: return std::to_string(value.integer);
        case Value::UNSIGNED: return std::to_string(value.natural);
        case Value::REAL: return real(value, false);
        case Value::BOOLEAN: return value.flag ? "true" : "false";
        case Value::CHARACTER: {
            // An empty CHARACTER prints as '\x00'; a newline prints as '\x0a'.
            unsigned char c = value.text.empty() ? 0 : static_cast<unsigned char>(value.text[0]);
            if (c >= 0x20 && c < 0x7F && c != '\'' && c != '\\') return std::string("'") + static_cast<char>(c) + "'";
            char buffer[12];
            std::snprintf(buffer, sizeof buffer, "'\\x%02x'", c);
            return buffer;
        }
        case Value::STRING: return quoted(value.text);
        case Value::BINARY: return "0x" + hex(value.text);
        case Value::REFERENCE: return value.text;
        case Value::UNREADABLE: return "<unreadable: " + value.text + ">";
        case Value::LIST: {
            std::string text = "[";
            for (std::size_t i = 0; i < value.items.size(); ++i) text += (i ? ", " : "") + textValue(value.items[i]);
            return text + "]";
        }
        case Value::DICTIONARY:
        case Value::OBJECT: {
            std::string text = "{";
            for (std::size_t i = 0; i < value.fields.size(); ++i) {
                const std::string &key = value.fields[i].first;
                // Dictionary keys are quoted; object member names are printed bare.
                text += (i ? ", " : "") + (value.kind == Value::DICTIONARY ? quoted(key) : key) + ": " +
                        textValue(value.fields[i].second);
            }
            return text + "}";
        }
    }
    // Reached only for a kind the switch does not list.
    return "?";
}

std::string ValuePrinter::jsonValue(const Value &value) const {
    switch (value.kind) {
        case Value::NONE: return "null";
        case Value::REAL: return real(value, true);
        case Value::CHARACTER:
        case Value::STRING:
        case Value::REFERENCE: return jsonString(value.text);
        case Value::BINARY: return jsonString(hex(value.text));
        // An object rather than a string, so a reader can tell an unreadable mark from a text
        // value.
        case Value::UNREADABLE: return "{\"unreadable\":" + jsonString(value.text) + "}";
        case Value::LIST: {
            std::string text = "[";
            for (std::size_t i = 0; i < value.items.size(); ++i) text += (i ? "," : "") + jsonValue(value.items[i]);
            return text + "]";
        }
        case Value::DICTIONARY:
        case Value::OBJECT: {
            std::string text = "{";
            for (std::size_t i = 0; i < value.fields.size(); ++i) {
                text += (i ? "," : "") + jsonString(value.fields[i].first) + ":" + jsonValue(value.fields[i].second);
            }
            return text + "}";
        }
        // INTEGER, UNSIGNED and BOOLEAN land here; their text form is already valid JSON.
        default: return textValue(value);
    }
}

void ValuePrinter::printObject(std::ostream &out, const std::string &id, const std::string &className,
                               const Value &object) const {
    if (json) {
        out << "{\"id\":" << jsonString(id) << ",\"class\":" << jsonString(className)
            << ",\"members\":" << jsonValue(object) << "}\n";
        return;
    }
    // The text form prints no class name, and only the fields of `object` are read.
    out << id << "\n";
    for (const auto &field : object.fields) out << "  " << field.first << ": " << textValue(field.second) << "\n";
}
