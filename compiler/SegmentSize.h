#ifndef TALVOR_COMPILER_SEGMENTSIZE_H
#define TALVOR_COMPILER_SEGMENTSIZE_H

// The sizes a database is created with, given by the options -ds, -dt, -rs
// and -rt or by a class's parameters start and step: one reading and one
// bound for all of them, so that a value means the same wherever it is
// written and on every build.
class SegmentSize {
public:
    static const int LARGEST = 2147483647;

    // Base-10 with leading blanks and a sign, stopping at the first
    // non-digit; text without digits gives 0. Nothing is reported here:
    // values beyond the signed 32-bit range stop at its limits.
    static int read(const char *text);

    // Whether a file can be created with the size, 0 to LARGEST. When it
    // cannot, prints "No database created: <what> is <value>; ..." on its own
    // line and returns false.
    static bool check(const char *what, int value);
};

#endif
