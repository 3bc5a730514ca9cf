#ifndef TALVOR_CORE_OOBJECTID_H
#define TALVOR_CORE_OOBJECTID_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/d_String.h"
#include "core/oFlatTable.h"

// The 8-byte identity of a persistent object: valid byte, database id, class
// id and record number. Records hold these 8 bytes as they lie in memory, so
// the field order and widths are fixed on every target.
struct oObjectId {
    std::uint8_t valid;
    std::uint8_t database;
    std::uint16_t classId;
    std::uint32_t record;

    bool isValid() const { return valid != 0; }
    // "valid:database:class:record" in decimal, as error texts show it.
    d_String toString() const;
};

static_assert(sizeof(oObjectId) == 8, "an object identifier is 8 bytes on every target");

// The identifier's eight bytes read as one big-endian word: words compare
// as the bytes do, in one comparison instead of a call to memcmp.
inline std::uint64_t orderKey(const oObjectId &oid) {
    std::uint64_t word;
    std::memcpy(&word, &oid, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap64(word);
#else
    return word;
#endif
}

// Identifiers are ordered bytewise, as the cache keys its maps.
inline bool operator<(const oObjectId &a, const oObjectId &b) { return orderKey(a) < orderKey(b); }
inline bool operator==(const oObjectId &a, const oObjectId &b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool operator!=(const oObjectId &a, const oObjectId &b) { return !(a == b); }

// The identifier packed into one 64-bit word: valid byte lowest, record
// number highest. Equal words are equal identifiers.
inline std::uint64_t packedId(const oObjectId &oid) {
    return static_cast<std::uint64_t>(oid.valid) | static_cast<std::uint64_t>(oid.database) << 8 |
           static_cast<std::uint64_t>(oid.classId) << 16 | static_cast<std::uint64_t>(oid.record) << 32;
}

// Hashes an identifier for the tables that find objects by identifier in
// constant time: every field of the identifier, mixed.
struct oObjectIdHash {
    std::size_t operator()(const oObjectId &oid) const { return oMixHash(packedId(oid)); }
};

#endif
