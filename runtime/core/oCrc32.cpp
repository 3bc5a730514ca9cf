/*
 * Computes CRC-32 eight bytes per step. The tables are built once, on the first update, and each
 * step folds eight bytes through them; the bytes left over go one at a time. update neither starts
 * nor finishes the value, so calls can be chained over the pieces of one input.
 */
#include "core/oCrc32.h"

namespace {
// tables[0] is the classic byte table; tables[k][i] is the value of byte i
// followed by k zero bytes, which lets a step fold eight bytes at once.
struct Tables {
    std::uint32_t entries[8][256];
    Tables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t value = i;
            // One shift per bit, with the polynomial xored in when the bit shifted out is 1.
            for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
            entries[0][i] = value;
        }
        for (int k = 1; k < 8; ++k) {
            for (std::uint32_t i = 0; i < 256; ++i)
                entries[k][i] = (entries[k - 1][i] >> 8) ^ entries[0][entries[k - 1][i] & 0xFF];
        }
    }
};

// Reads four bytes as a little-endian word whatever the host, which keeps the result independent
// of byte order.
std::uint32_t word(const unsigned char *at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
}  // namespace

std::uint32_t oCrc32::update(std::uint32_t crc, const char *bytes, std::size_t length) {
    static const Tables tables;
    const std::uint32_t(&t)[8][256] = tables.entries;
    const unsigned char *at = reinterpret_cast<const unsigned char *>(bytes);
    for (; length >= 8; length -= 8, at += 8) {
        // The running value is xored into the first four bytes. The first byte is followed by
        // seven more, so it is looked up in t[7], and the last byte in t[0].
        std::uint32_t low = crc ^ word(at), high = word(at + 4);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; length > 0; --length, ++at) crc = t[0][(crc ^ *at) & 0xFF] ^ (crc >> 8);
    return crc;
}
