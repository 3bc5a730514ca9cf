/*
 * Converts the numeric slot types between their stored bytes and a Number, which holds either a
 * signed whole (integral) or a double. read widens each type into that form without loss and text
 * prints it. write stores a Number as any numeric type only when the value survives exactly, so a
 * value read with one type can be stored as another.
 */
#include "NumberCodec.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include "Bytes.h"

bool NumberCodec::isNumber(oMember::types type) {
    switch (type) {
        case oMember::tShort:
        case oMember::tUShort:
        case oMember::tLong:
        case oMember::tULong:
        case oMember::tFloat:
        case oMember::tDouble:
        case oMember::tOctet: return true;
        default: return false;
    }
}

// Signed types are sign-extended through their fixed-width cast: bytes FF FF read as -1 for tShort
// and as 65535 for tUShort. Any type not listed takes the double branch and reads eight bytes, low
// word first.
NumberCodec::Number NumberCodec::read(oMember::types type, const char *at) {
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(at);
    switch (type) {
        case oMember::tShort: return {true, static_cast<std::int16_t>(Bytes::get16(at)), 0};
        case oMember::tUShort: return {true, Bytes::get16(at), 0};
        case oMember::tLong: return {true, static_cast<std::int32_t>(Bytes::get32(at)), 0};
        case oMember::tULong: return {true, Bytes::get32(at), 0};
        case oMember::tOctet: return {true, bytes[0], 0};
        case oMember::tFloat: {
            std::uint32_t word = Bytes::get32(at);
            float value;
            std::memcpy(&value, &word, sizeof value);
            return {false, 0, value};
        }
        default: {
            std::uint64_t word = Bytes::get32(at) | static_cast<std::uint64_t>(Bytes::get32(at + 4)) << 32;
            double value;
            std::memcpy(&value, &word, sizeof value);
            return {false, 0, value};
        }
    }
}

std::string NumberCodec::text(const Number &number) {
    if (number.integral) return std::to_string(number.whole);
    std::ostringstream out;
    out.precision(17);
    out << number.real;
    return out.str();
}

bool NumberCodec::write(oMember::types type, const Number &number, std::string &out) {
    double real = number.integral ? static_cast<double>(number.whole) : number.real;
    if (type == oMember::tFloat || type == oMember::tDouble) {
        bool special = std::isnan(real) || std::isinf(real);
        if (type == oMember::tFloat) {
            float narrow = static_cast<float>(real);
            // A NaN or an infinity is kept as it narrows; any other value must come back
            // unchanged, so 0.5 passes while 0.1 narrows to a different float and fails.
            if (!special && static_cast<double>(narrow) != real) return false;
            std::uint32_t word;
            std::memcpy(&word, &narrow, sizeof word);
            out.assign(4, '\0');
            Bytes::put32(&out[0], word);
            return true;
        }
        if (number.integral && static_cast<long long>(real) != number.whole) return false;
        std::uint64_t word;
        std::memcpy(&word, &real, sizeof word);
        out.assign(8, '\0');
        Bytes::put32(&out[0], static_cast<std::uint32_t>(word));
        Bytes::put32(&out[4], static_cast<std::uint32_t>(word >> 32));
        return true;
    }
    long long whole = number.whole;
    if (!number.integral) {
        // A real must have no fraction and lie in the span the integer types cover together; the
        // per-type bounds below then narrow it, so 3.0 fits a tOctet and 3.5 fits none.
        if (!(std::trunc(real) == real) || real < -2147483648.0 || real > 4294967295.0) return false;
        whole = static_cast<long long>(real);
    }
    long long least = 0, most = 0;
    unsigned long width = oMember::getStreamSize(type);
    if (type == oMember::tShort) least = -32768, most = 32767;
    if (type == oMember::tUShort) most = 65535;
    if (type == oMember::tLong) least = -2147483648LL, most = 2147483647LL;
    if (type == oMember::tULong) most = 4294967295LL;
    if (type == oMember::tOctet) most = 255;
    if (whole < least || whole > most) return false;
    out.assign(width, '\0');
    // Bytes go out least significant first from the low 32 bits, and a negative value keeps its
    // two's complement, so -2 as tShort is written FE FF.
    std::uint32_t bits = static_cast<std::uint32_t>(whole);
    for (unsigned long i = 0; i < width; ++i) out[i] = static_cast<char>(bits >> (8 * i) & 0xFF);
    return true;
}
