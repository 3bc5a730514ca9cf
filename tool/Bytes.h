/*
 * Reads and writes little-endian 16-bit and 32-bit fields at raw byte positions, for stored files
 * held in memory. The 32-bit forms pass straight to oLittleEndian, and getId puts four such fields
 * together into an oObjectId.
 */
#ifndef TALVOR_TOOL_BYTES_H
#define TALVOR_TOOL_BYTES_H

#include <cstdint>
#include <string>

#include "core/oLittleEndian.h"
#include "core/oObjectId.h"

// The little-endian fields of stored files and records, read and written
// from plain byte positions.
class Bytes {
public:
    static std::uint16_t get16(const char *at) {
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(at);
        // For example, the bytes 34 12 give 0x1234. The bytes go through unsigned char so that a
        // high byte does not sign-extend.
        return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    }
    static std::uint32_t get32(const char *at) { return oLittleEndian::get32(at); }
    static void put16(char *at, std::uint16_t value) {
        at[0] = static_cast<char>(value & 0xFF);
        at[1] = static_cast<char>(value >> 8);
    }
    static void put32(char *at, std::uint32_t value) { oLittleEndian::put32(at, value); }
    static void put32(std::string &bytes, unsigned long pos, std::uint32_t value) { put32(&bytes[pos], value); }
    static void append32(std::string &bytes, std::uint32_t value) {
        char word[4];
        put32(word, value);
        bytes.append(word, 4);
    }

    // An 8-byte stored identifier {valid, database, class (16), record (32)}.
    static const unsigned long ID_SIZE = 8;
    // Byte 0 is the valid flag, byte 1 the database, bytes 2–3 the class and bytes 4–7 the record.
    static oObjectId getId(const char *at) {
        return oObjectId{static_cast<std::uint8_t>(at[0]), static_cast<std::uint8_t>(at[1]), get16(at + 2),
                         get32(at + 4)};
    }
};

#endif
