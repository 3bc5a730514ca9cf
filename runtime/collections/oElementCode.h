#ifndef TALVOR_COLLECTIONS_OELEMENTCODE_H
#define TALVOR_COLLECTIONS_OELEMENTCODE_H

#include <cstdint>

#include "core/d_Binary.h"
#include "core/d_String.h"
#include "core/d_Types.h"
#include "schema/oMember.h"

template <class K, class V>
class d_Association;

// The member type code a collection records for its elements, so that a
// reader without the application's classes can tell a double from an
// identifier and a short from a one-character string. Only plain values get
// a code; references, embedded objects and anything else keep 0, which is
// also what every collection written before the code was kept holds.
template <class T>
struct oElementCode {
    static constexpr std::uint16_t value = 0;
};

#define TALVOR_ELEMENT_CODE(type, code)                                                   \
    template <>                                                                           \
    struct oElementCode<type> {                                                           \
        static constexpr std::uint16_t value = static_cast<std::uint16_t>(oMember::code); \
    }

TALVOR_ELEMENT_CODE(d_Short, tShort);
TALVOR_ELEMENT_CODE(d_UShort, tUShort);
TALVOR_ELEMENT_CODE(d_Long, tLong);
TALVOR_ELEMENT_CODE(d_ULong, tULong);
TALVOR_ELEMENT_CODE(d_Float, tFloat);
TALVOR_ELEMENT_CODE(d_Double, tDouble);
TALVOR_ELEMENT_CODE(d_Char, tChar);
TALVOR_ELEMENT_CODE(d_Octet, tOctet);
TALVOR_ELEMENT_CODE(d_Boolean, tBoolean);
TALVOR_ELEMENT_CODE(d_String, tString);
TALVOR_ELEMENT_CODE(d_Binary, tBinary);

#undef TALVOR_ELEMENT_CODE

// A dictionary's entries: the value's code in the low byte, the key's in the
// high byte unless the key is a string, which is what a reader takes a key
// to be. So the names dictionary (string keys, reference values) records 0.
template <class K, class V>
struct oElementCode<d_Association<K, V> > {
    static constexpr std::uint16_t keyCode = oElementCode<K>::value == oMember::tString ? 0 : oElementCode<K>::value;
    static constexpr std::uint16_t value = static_cast<std::uint16_t>(oElementCode<V>::value | keyCode << 8);
};

#endif
