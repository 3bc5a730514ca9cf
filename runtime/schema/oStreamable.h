#ifndef TALVOR_SCHEMA_OSTREAMABLE_H
#define TALVOR_SCHEMA_OSTREAMABLE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/d_Binary.h"
#include "core/d_String.h"
#include "core/oLittleEndian.h"
#include "schema/oDynaObject.h"
#include "schema/oMember.h"
#include "schema/oReference.h"

class oInterface;

// Anything that writes itself into a byte buffer and reads itself back, guided
// by the class description of the object being streamed, together with the
// member and value encoders that every streamable type shares.
//
// A record is a fixed part of one slot per persistent member (values of the
// fixed-size types and reference identifiers in place, an offset/length
// descriptor for the others) followed by the variable bytes the descriptors
// point to. Numbers are little-endian.
class oStreamable {
public:
    virtual ~oStreamable() {}
    virtual bool toStream(d_Binary &out, oInterface *iface) = 0;
    virtual bool fromStream(d_Binary &in, oInterface *iface) = 0;

    // Writes one member of the object at `object` into its slot of `out`
    // (and its value bytes at the end of `out`). Transient members and
    // methods are skipped. The flag has no effect.
    static bool memberToStream(const char *object, d_Binary &out, oMember *member, bool flag);
    // Reads one member from the record in `in` into the object at `object`;
    // false when its slot or value lies outside the record or is malformed.
    static bool memberFromStream(char *object, d_Binary &in, oMember *member, bool flag);
    // Decodes the value of one persistent member out of the record in `in`
    // into the value at `value` (a value of the member's type, not an
    // object); false when its slot or value lies outside the record or is
    // malformed. Readers that want a single member without its object use it.
    static bool memberValueFromStream(char *value, d_Binary &in, oMember *member);
    // The same from `size` bytes of a record wherever they lie (a mapped
    // file), without copying them first.
    static bool memberValueFromStream(char *value, const char *record, unsigned long size, oMember *member);
    // Raises 4108 for a record of `length` bytes that does not decode as an
    // instance of `cls`: `member` is the member whose slot or value is out of
    // place, null when the record is shorter than the class's fixed part.
    // Either may be unknown (null).
    [[noreturn]] static void raiseUndecodable(const oInterface *cls, const oMember *member, unsigned long length);
    // Empties `out`, then puts the bytes of the value of `type` at `value`.
    static bool typeToStream(const char *value, d_Binary &out, oMember::types type, oInterface *iface);
    // Decodes a value of `type` from `length` bytes into the value at `value`.
    static bool typeFromStream(char *value, const char *bytes, oMember::types type, unsigned long length,
                               oInterface *iface);

    // A member whose value has no fixed size has a descriptor in its slot:
    // the value's offset from the start of the record, then its length, both
    // little-endian 32-bit words.
    static constexpr unsigned long DESCRIPTOR_SIZE = 8;
    static constexpr unsigned long DESCRIPTOR_OFFSET = 0;
    static constexpr unsigned long DESCRIPTOR_LENGTH = 4;
    // Each element of a container's sequence is preceded by its length.
    static constexpr unsigned long ELEMENT_LENGTH_SIZE = 4;

    // Records name objects of their own database with the stored database id
    // 0, whatever id the open database has in this process. While a scope is
    // alive on a thread, references written into records turn the open id
    // into 0 and references read back turn 0 into the open id, so records
    // stay valid when a database is reopened alone or beside others.
    class DatabaseScope {
    public:
        explicit DatabaseScope(unsigned char openId);
        ~DatabaseScope();
        DatabaseScope(const DatabaseScope &) = delete;
        DatabaseScope &operator=(const DatabaseScope &) = delete;

    private:
        int previous;
    };
    static const unsigned char STORED_OWN_DATABASE = 0;
    // The open id a stored reference into another database reads as: no
    // open database ever has it, so such a reference cannot be followed, and
    // it is written back as this id. Writing a reference into another open
    // database raises 1022, since open ids change from one process to the
    // next.
    static constexpr unsigned char OTHER_DATABASE = 255;
    // Raises 1023 for a reference taken from a new object before it had a
    // record number, once the object is gone (oReference::UNNUMBERED).
    [[noreturn]] static void raiseUnnumberedReference(const oObjectId &oid);

private:
    // The unsigned integer of the same width as a number type.
    template <std::size_t Width>
    struct Word;

    template <class N>
    static void putNumber(char *at, N value) {
        if constexpr (std::is_same<N, bool>::value) {
            at[0] = static_cast<char>(value ? 1 : 0);
        } else {
            typename Word<sizeof(N)>::type word = 0;
            std::memcpy(&word, &value, sizeof(N));
            for (std::size_t i = 0; i < sizeof(N); ++i) at[i] = static_cast<char>((word >> (8 * i)) & 0xFF);
        }
    }

    template <class N>
    static N getNumber(const char *at) {
        if constexpr (std::is_same<N, bool>::value) {
            return at[0] != 0;
        } else {
            typename Word<sizeof(N)>::type word = 0;
            for (std::size_t i = 0; i < sizeof(N); ++i) {
                word |= static_cast<typename Word<sizeof(N)>::type>(static_cast<unsigned char>(at[i])) << (8 * i);
            }
            N value;
            std::memcpy(&value, &word, sizeof(N));
            return value;
        }
    }

public:
    // Element sequences of the containers: per element a 32-bit length and
    // that many bytes, encoded as the element type description says. Only
    // elements whose C++ type fits the described type are streamed (strings,
    // binaries, references, streamable objects); anything else, pointers
    // included, makes the operation fail instead of misreading memory.
    // Numbers and the one-byte types (every element type of a collection of
    // literals) stream whatever their description: each is its value in
    // little-endian bytes of its own fixed width (a boolean 1 or 0).
    template <class E>
    static bool canStreamElement(oMember::types type) {
        if (std::is_arithmetic<E>::value) return true;
        if (type == oMember::tString) return std::is_base_of<d_String, E>::value;
        if (type == oMember::tBinary) return std::is_base_of<d_Binary, E>::value;
        if (type == oMember::tRef) return std::is_base_of<oReference, E>::value;
        if (type == oMember::tArray || type == oMember::tVector || type == oMember::tObject)
            return std::is_base_of<oStreamable, E>::value;
        return false;
    }

    template <class E>
    static bool appendElement(const E &element, d_Binary &out, const oDynaObject &description) {
        if (!canStreamElement<E>(description.getType())) return false;
        d_Binary bytes;
        if (!elementToStream(element, bytes, description.getType())) return false;
        char length[ELEMENT_LENGTH_SIZE];
        oLittleEndian::put32(length, static_cast<std::uint32_t>(bytes.getLength()));
        return out.set(length, out.getLength(), ELEMENT_LENGTH_SIZE) &&
               out.set(bytes.data(), out.getLength(), bytes.getLength());
    }

    // The bytes of one element, without its length: a number as its value,
    // anything else as the described type encodes it.
    template <class E>
    static bool elementToStream(const E &element, d_Binary &bytes, oMember::types type) {
        if constexpr (std::is_arithmetic<E>::value) {
            char raw[sizeof(E)];
            putNumber(raw, element);
            bytes.clear();
            return bytes.set(raw, 0, sizeof(E));
        } else {
            return typeToStream(reinterpret_cast<const char *>(&element), bytes, type, nullptr);
        }
    }

    // Decodes one element of `length` bytes; a number must have its width.
    template <class E>
    static bool elementFromStream(E &element, const char *bytes, unsigned long length, oMember::types type,
                                  oInterface *iface) {
        if constexpr (std::is_arithmetic<E>::value) {
            if (length != sizeof(E)) return false;
            element = getNumber<E>(bytes);
            return true;
        } else {
            return typeFromStream(reinterpret_cast<char *>(&element), bytes, type, length, iface);
        }
    }

    // Walks the element sequence in `in`, decoding each element into a fresh
    // E handed to `append` (false when it cannot take it). False for a sequence that overruns the buffer or
    // an element that does not decode.
    template <class E, class Append>
    static bool readElements(d_Binary &in, const oDynaObject &description, oInterface *iface, Append append) {
        if constexpr (!std::is_default_constructible<E>::value) {
            return in.getLength() == 0;
        } else {
            unsigned long size = in.getLength();
            unsigned long at = 0;
            while (at < size) {
                if (size - at < ELEMENT_LENGTH_SIZE || !canStreamElement<E>(description.getType())) return false;
                unsigned long length = oLittleEndian::get32(in.data() + at);
                if (length > size - at - ELEMENT_LENGTH_SIZE) return false;
                E element{};
                if (!elementFromStream(element, in.data() + at + ELEMENT_LENGTH_SIZE, length, description.getType(),
                                       iface))
                    return false;
                if (!append(element)) return false;
                at += ELEMENT_LENGTH_SIZE + length;
            }
            return true;
        }
    }
};

template <>
struct oStreamable::Word<1> {
    typedef std::uint8_t type;
};
template <>
struct oStreamable::Word<2> {
    typedef std::uint16_t type;
};
template <>
struct oStreamable::Word<4> {
    typedef std::uint32_t type;
};
template <>
struct oStreamable::Word<8> {
    typedef std::uint64_t type;
};

#endif
