/*
 * Splits a path into a directory that keeps its last separator and the name after it.
 */
#include "core/oPath.h"

#include <cstring>
#include <string>

void oPath::split(const d_String &path, d_String &directory, d_String &name) {
    const char *text = path.c_str();
    const char *separator = std::strrchr(text, '\\');
    if (separator == nullptr) separator = std::strrchr(text, '/');
    if (separator == nullptr) {
        directory = "";
        name = text;
        return;
    }
    // Copied before assigning: `path` may be one of the outputs.
    std::string head(text, static_cast<size_t>(separator - text + 1));
    std::string tail(separator + 1);
    directory = head.c_str();
    name = tail.c_str();
}
