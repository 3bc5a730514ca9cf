#include "SegmentSize.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>

int SegmentSize::read(const char *text) {
    // strtoll is 64-bit on every build, so the value stops at the 32-bit
    // limits the same way on the 32-bit build as on the 64-bit one.
    long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

bool SegmentSize::check(const char *what, int value) {
    if (value >= 0) return true;
    std::cout << "\nNo database created: " << what << " is " << value << "; a size goes from 0 to " << LARGEST << ".";
    return false;
}
