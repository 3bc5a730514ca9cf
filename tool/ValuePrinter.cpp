#include "ValuePrinter.h"

#include <cstdio>

namespace {
std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::string real(const Value &value, bool json) {
    if (value.real != value.real) return json ? "null" : "nan";
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.*g", value.digits, value.real);
    std::string text(buffer);
    if (text.find_first_of("0123456789") == std::string::npos) return json ? "null" : text;  // inf
    return text;
}
}  // namespace

std::string ValuePrinter::quoted(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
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
                text += (i ? ", " : "") + (value.kind == Value::DICTIONARY ? quoted(key) : key) + ": " +
                        textValue(value.fields[i].second);
            }
            return text + "}";
        }
    }
    return "?";
}

std::string ValuePrinter::jsonValue(const Value &value) const {
    switch (value.kind) {
        case Value::NONE: return "null";
        case Value::REAL: return real(value, true);
        case Value::CHARACTER: return quoted(value.text);
        case Value::BINARY: return quoted(hex(value.text));
        case Value::REFERENCE: return quoted(value.text);
        case Value::UNREADABLE: return "{\"unreadable\":" + quoted(value.text) + "}";
        case Value::LIST: {
            std::string text = "[";
            for (std::size_t i = 0; i < value.items.size(); ++i) text += (i ? "," : "") + jsonValue(value.items[i]);
            return text + "]";
        }
        case Value::DICTIONARY:
        case Value::OBJECT: {
            std::string text = "{";
            for (std::size_t i = 0; i < value.fields.size(); ++i) {
                text += (i ? "," : "") + quoted(value.fields[i].first) + ":" + jsonValue(value.fields[i].second);
            }
            return text + "}";
        }
        default: return textValue(value);
    }
}

void ValuePrinter::printObject(std::ostream &out, const std::string &id, const std::string &className,
                               const Value &object) const {
    if (json) {
        out << "{\"id\":" << quoted(id) << ",\"class\":" << quoted(className) << ",\"members\":" << jsonValue(object)
            << "}\n";
        return;
    }
    out << id << "\n";
    for (const auto &field : object.fields) out << "  " << field.first << ": " << textValue(field.second) << "\n";
}
