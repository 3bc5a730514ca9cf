#ifndef TALVOR_TOOL_NUMBERCODEC_H
#define TALVOR_TOOL_NUMBERCODEC_H

#include <string>

#include "schema/oMember.h"

// The numbers of records (short, unsigned short, long, unsigned long,
// octet, float, double): read from their little-endian slot bytes as
// exactly as their type holds them, and written as another type only when
// that type holds the value exactly.
class NumberCodec {
public:
    struct Number {
        bool integral;
        long long whole;
        double real;
    };

    static bool isNumber(oMember::types type);
    static Number read(oMember::types type, const char *at);
    // The slot bytes of `number` as `type`; false when the type does not
    // hold it exactly (a NaN or an infinity fits a float and a double).
    static bool write(oMember::types type, const Number &number, std::string &out);
    static std::string text(const Number &number);
};

#endif
