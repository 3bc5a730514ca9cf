/*
 * Implements d_String as a d_Binary whose bytes are the text followed by one NUL. Every assignment
 * or append goes through assignText or appendText, which write the text and then the NUL behind
 * it. Numbers become text through a printf formatter that measures first, so no length is capped.
 * Searches, word splitting and comparisons work on the C string, so they stop at its first NUL.
 */
#include "core/d_String.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "core/d_Error.h"

const char d_String::sepDefault[16] = {'\t', '\n', '\0', ' ', ',', ':', ';', '.',
                                       '\\', '*',  '/',  '+', '=', '[', ']', '\0'};

namespace {
// strchr would find a NUL as the set's own terminator, so c is tested first. The NUL that ends the
// text therefore never counts as a member, and that is what stops the scanning loops at the text's
// end.
bool inSet(char c, const char *set) { return c != '\0' && std::strchr(set, c) != nullptr; }

// The text printf would produce, whatever its length.
std::string formatTextV(const char *format, va_list args) {
    // vsnprintf consumes the argument list, so the measuring call gets a copy and args stays whole
    // for the second call. Example: "%ld" with 42 measures 2, fills a 3-byte vector including the
    // NUL, and returns the 2 text bytes.
    va_list measure;
    va_copy(measure, args);
    int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed <= 0) return std::string();
    std::vector<char> text(static_cast<size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    return std::string(text.data(), static_cast<size_t>(needed));
}

std::string formatText(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string formatText(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatTextV(format, args);
    va_end(args);
    return text;
}
}  // namespace

d_String::d_String() : d_Binary(DEFAULT_SIZE, DEFAULT_STEP) { set("", 0, 1); }

d_String::d_String(const char *text) : d_Binary(text, std::strlen(text) + 1) {}

d_String::d_String(const d_String &other) : d_Binary(other) {}

d_String::d_String(int number) : d_String(static_cast<long>(number)) {}

d_String::d_String(unsigned int number) : d_String(static_cast<unsigned long>(number)) {}

// Starts as a lone NUL, which appendFormatted replaces by the digits and then writes again after
// them.
d_String::d_String(long number) : d_Binary("", 1) { appendFormatted("%ld", number); }

d_String::d_String(unsigned long number) : d_Binary("", 1) { appendFormatted("%lu", number); }

d_String::d_String(bool value) : d_String(value ? "true" : "false") {}

d_String::d_String(float number, int digits) : d_String(static_cast<double>(number), digits) {}

// The field width and the precision are both `digits`. The text is formatted
// first so that a long one gets a block of its own size, as any built string.
d_String::d_String(double number, int digits) : d_String(formatText("%*.*f", digits, digits, number).c_str()) {}

d_String d_String::joined(const d_String &tail) const {
    std::string text(c_str(), length());
    text.append(tail.c_str(), tail.length());
    return d_String(text.c_str());
}

void d_String::assignText(const char *text, unsigned long len) {
    // Write first and shorten afterwards, so that text may lie inside this string.
    if (set(text, 0, len)) set("", len, 1);
    // The truncate drops what a longer old text left behind. "hello" (6 bytes) assigned "hi" gets
    // "hi" and a NUL at 2, then is cut to 3 bytes.
    truncate(len + 1);
}

void d_String::appendText(const char *text, unsigned long len) {
    // The NUL at the end is overwritten by the text, then written again after it.
    unsigned long end = length();
    // When set refuses, as a fixed buffer does past its capacity, nothing is written and the old
    // text keeps its NUL.
    if (set(text, end, len)) set("", end + len, 1);
}

void d_String::appendFormatted(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatTextV(format, args);
    va_end(args);
    appendText(text.data(), static_cast<unsigned long>(text.size()));
}

d_String &d_String::operator=(const char *text) {
    assignText(text, std::strlen(text));
    return *this;
}

d_String &d_String::operator=(const d_String &other) {
    if (this != &other) assignText(other.c_str(), other.length());
    return *this;
}

d_String &d_String::operator=(char c) {
    assignText(&c, 1);
    return *this;
}

d_String &d_String::operator=(int number) { return *this = static_cast<long>(number); }

d_String &d_String::operator=(long number) {
    assignText("", 0);
    appendFormatted("%ld", number);
    return *this;
}

d_String &d_String::operator=(float number) {
    assignText("", 0);
    appendFormatted("%f", static_cast<double>(number));
    return *this;
}

d_String &d_String::operator+=(const char *text) {
    appendText(text, std::strlen(text));
    return *this;
}

d_String &d_String::operator+=(const d_String &other) {
    appendText(other.c_str(), other.length());
    return *this;
}

d_String &d_String::operator+=(char c) {
    appendText(&c, 1);
    return *this;
}

d_String &d_String::operator+=(int number) { return *this += static_cast<long>(number); }

d_String &d_String::operator+=(long number) {
    appendFormatted("%ld", number);
    return *this;
}

d_String &d_String::operator+=(unsigned int number) { return *this += static_cast<unsigned long>(number); }

d_String &d_String::operator+=(unsigned long number) {
    appendFormatted("%lu", number);
    return *this;
}

d_String &d_String::operator+=(float number) { return *this += static_cast<double>(number); }

d_String &d_String::operator+=(double number) {
    appendFormatted("%f", number);
    return *this;
}

void d_String::checkIndex(unsigned int index) const {
    // An index equal to the length is allowed: it reaches the terminating NUL. For "abc", 3 passes
    // and 4 raises.
    if (index > length()) {
        // Unsigned text: a large index must not read as a negative number.
        d_Error::raise(d_Error_StringIndex, " (index=", d_String(index), ").");
    }
}

const char &d_String::operator[](unsigned int index) const {
    checkIndex(index);
    return data()[index];
}

char &d_String::operator[](unsigned int index) {
    checkIndex(index);
    return data()[index];
}

unsigned long d_String::find(const char *pattern) const {
    const char *hit = std::strstr(c_str(), pattern);
    return hit == nullptr ? NOT_FOUND : static_cast<unsigned long>(hit - c_str());
}

unsigned long d_String::find_last_of(const char *pattern) const {
    // Gives the start of the last occurrence of the whole pattern. Restarting one byte after each
    // hit counts overlapping ones, so "aaa" with "aa" gives 1.
    unsigned long last = NOT_FOUND;
    const char *from = c_str();
    while (const char *hit = std::strstr(from, pattern)) {
        last = static_cast<unsigned long>(hit - c_str());
        if (*hit == '\0') break;  // an empty pattern matches at the terminator
        from = hit + 1;
    }
    return last;
}

unsigned long d_String::jump(const char *set, unsigned long pos) const {
    // A pos at or past the length comes back unchanged. Otherwise the loop stops at the first byte
    // outside the set, at the latest at the NUL.
    if (pos >= length()) return pos;
    const char *text = c_str();
    while (inSet(text[pos], set)) ++pos;
    return pos;
}

unsigned long d_String::take(unsigned long pos, modes mode, const char *set, d_String *out) const {
    if (pos > length()) return NOT_FOUND;
    const char *text = c_str();
    // EXACT returns the pattern's length, not an end offset, when the text at pos starts with the
    // pattern, and it leaves out untouched.
    if (mode == EXACT) {
        unsigned long n = std::strlen(set);
        return std::strncmp(text + pos, set, n) == 0 ? n : NOT_FOUND;
    }
    if (mode != WHILE_IN && mode != UNTIL_IN) return NOT_FOUND;
    bool wantIn = (mode == WHILE_IN);
    unsigned long end = pos;
    while (text[end] != '\0' && inSet(text[end], set) == wantIn) ++end;
    if (end == pos) return NOT_FOUND;
    if (out != nullptr) out->assignText(text + pos, end - pos);
    return end;
}

unsigned long d_String::getWord(unsigned long n, d_String &word, const char *separators) {
    // The word is emptied first, so it is empty whenever NOT_FOUND comes back.
    word = "";
    const char *text = c_str();
    unsigned long size = length();
    unsigned long offset = 0;
    // Each pass skips separators, then one word, until word n is reached. With "," as separators,
    // "a,,bc" and n 1 skips "a" and ",,", takes "bc" and returns its start, 3.
    for (unsigned long index = 0;; ++index) {
        while (offset < size && inSet(text[offset], separators)) ++offset;
        if (offset >= size) return NOT_FOUND;
        unsigned long start = offset;
        while (offset < size && !inSet(text[offset], separators)) ++offset;
        if (index == n) {
            word.assignText(text + start, offset - start);
            return start;
        }
    }
}

// Ordered as strcmp orders bytes up to the first NUL, so any text after an embedded NUL takes no
// part.
bool operator==(const d_String &a, const d_String &b) { return std::strcmp(a.c_str(), b.c_str()) == 0; }
bool operator!=(const d_String &a, const d_String &b) { return std::strcmp(a.c_str(), b.c_str()) != 0; }
bool operator<(const d_String &a, const d_String &b) { return std::strcmp(a.c_str(), b.c_str()) < 0; }
bool operator<=(const d_String &a, const d_String &b) { return std::strcmp(a.c_str(), b.c_str()) <= 0; }
bool operator>(const d_String &a, const d_String &b) { return std::strcmp(a.c_str(), b.c_str()) > 0; }
bool operator>=(const d_String &a, const d_String &b) { return std::strcmp(a.c_str(), b.c_str()) >= 0; }
bool operator==(const d_String &a, const char *b) { return std::strcmp(a.c_str(), b) == 0; }
bool operator!=(const d_String &a, const char *b) { return std::strcmp(a.c_str(), b) != 0; }
bool operator<(const d_String &a, const char *b) { return std::strcmp(a.c_str(), b) < 0; }
bool operator<=(const d_String &a, const char *b) { return std::strcmp(a.c_str(), b) <= 0; }
bool operator>(const d_String &a, const char *b) { return std::strcmp(a.c_str(), b) > 0; }
bool operator>=(const d_String &a, const char *b) { return std::strcmp(a.c_str(), b) >= 0; }

std::ostream &operator<<(std::ostream &out, const d_String &text) {
    // Writes length() bytes, so an embedded NUL is written too, and flushes after each string.
    out.write(text.c_str(), static_cast<std::streamsize>(text.length()));
    return out.flush();
}

// Reads one line a byte at a time straight from the stream buffer, with no sentry and no
// whitespace skipping. The newline is consumed but not stored.
std::istream &operator>>(std::istream &in, d_String &text) {
    text = "";
    std::streambuf *source = in.rdbuf();
    for (;;) {
        int c = source == nullptr ? std::char_traits<char>::eof() : source->sbumpc();
        // End of input, or a missing buffer, sets only eofbit. A line ended by end of input is
        // still delivered, and an empty read sets no failbit.
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios_base::eofbit);
            break;
        }
        if (c == '\n') break;
        text += static_cast<char>(c);
    }
    in.width(0);
    return in;
}
