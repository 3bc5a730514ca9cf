/*
 * Each draw starts with a carriage return, so it overwrites the previous line.
 */
#include "Progress.h"

#include <cstdio>
#include <unistd.h>

Progress::Progress(const std::string &what, unsigned long total)
    : what(what), total(total), done(0), shown(total >= SHOWN_FROM && ::isatty(STDERR_FILENO) == 1) {
    if (shown) draw();
}

Progress::~Progress() {
    if (shown) std::fprintf(stderr, "\r\033[K");
}

void Progress::draw() const {
    // A zero total shows 100% instead of dividing by zero.
    std::fprintf(stderr, "\r%s: %lu of %lu (%lu%%)", what.c_str(), done, total, total ? done * 100 / total : 100);
    std::fflush(stderr);
}
