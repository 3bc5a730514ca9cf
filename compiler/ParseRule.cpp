/*
 * Scanning primitives for the ODL front end and its syntax error report. check and jump match at
 * the start of a text, return a character count and stop at the NUL. jump also advances the shared
 * line counter countRow, which error prints, so the reported line counts the line feeds skipped
 * through jump. error shows up to 20 characters on each side of the offset with a caret under it;
 * on a fatal error it calls onFatal, when set, before exiting with status 1.
 */
#include "ParseRule.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "core/oPath.h"

const char ParseRule::WHITE_SPACE[] = " \t\r\n";
std::int32_t ParseRule::countRow = 1;
int ParseRule::iMode = 0;
void (*ParseRule::onFatal)() = nullptr;

namespace {
// NUL is excluded explicitly because strchr finds a set's own terminator, which would let every
// scan run past the end of the text.
bool inSet(char c, const char *set) { return c != '\0' && std::strchr(set, c) != nullptr; }

// How many characters of the report context lie on each side of the error.
const int CONTEXT = 20;
}  // namespace

int ParseRule::check(const char *text, modes mode, const char *pattern, const char * /*delimiters*/, d_String *out) {
    int count = 0;
    switch (mode) {
        case WHILE_IN:
            while (inSet(text[count], pattern)) ++count;
            break;
        case UNTIL_IN:
            while (text[count] != '\0' && !inSet(text[count], pattern)) ++count;
            break;
        case EXACT: {
            int length = static_cast<int>(std::strlen(pattern));
            // The text's NUL differs from every pattern character, so this never reads past it.
            while (count < length && text[count] == pattern[count]) ++count;
            // Only a full match counts: the pattern "class" against the text "clas" reaches 4 and
            // is reset to 0.
            if (count < length) count = 0;
            break;
        }
    }
    if (out != nullptr) {
        out->clear();
        out->set(text, 0, static_cast<unsigned long>(count));
        // This writes the single byte of "", its terminator, at offset count, so out ends right
        // after the match and is empty when nothing matched.
        out->set("", static_cast<unsigned long>(count), 1);
    }
    return count;
}

int ParseRule::jump(const char *text, const char *set) {
    int count = 0;
    while (inSet(text[count], set)) {
        // Only LF is counted, so a CR LF ending adds one line and a lone CR adds none.
        if (text[count] == '\n') ++countRow;
        ++count;
    }
    return count;
}

void ParseRule::error(const char *text, int pos, const char *message, bool fatal) {
    // With pos 5, start is 0, the loop prints characters 0 to 24 at most, and five dashes put the
    // caret under character 5.
    int start = pos > CONTEXT ? pos - CONTEXT : 0;
    std::string context;
    for (int i = start; i - pos < CONTEXT && text[i] != '\0'; ++i) {
        char c = text[i];
        // Line breaks and tabs become spaces so that the window stays on one line and the caret
        // column matches.
        context += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    }
    std::cout << "\n\n  " << context << "\n"
              << std::string(static_cast<size_t>(pos - start), '-') << "^\n"
              << "  ERROR: Line " << countRow << " = " << message << "\n\n";
    if (!fatal) {
        std::cout.flush();
        return;
    }
    std::cout << "  1 error(s) found. Abort compilation.\n";
    std::cout.flush();
    // When onFatal throws, exit is never reached.
    if (onFatal != nullptr) onFatal();
    std::exit(1);
}

void ParseRule::extractPath(const d_String &fullName, d_String &directory, d_String &file) {
    oPath::split(fullName, directory, file);
}
