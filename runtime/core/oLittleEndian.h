#ifndef TALVOR_CORE_OLITTLEENDIAN_H
#define TALVOR_CORE_OLITTLEENDIAN_H

#include <cstdint>

// The one codec for the 32-bit words that files and records store: fixed
// width, least significant byte first, whatever the host's byte order.
class oLittleEndian {
public:
    static const unsigned long WORD_SIZE = 4;

    static std::uint32_t get32(const char *at) {
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(at);
        return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
               static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    }
    static void put32(char *at, std::uint32_t value) {
        for (unsigned long i = 0; i < WORD_SIZE; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    // A 64-bit counter as two words, the low one first.
    static std::uint64_t get64(const char *at) {
        return static_cast<std::uint64_t>(get32(at)) | static_cast<std::uint64_t>(get32(at + WORD_SIZE)) << 32;
    }
    static void put64(char *at, std::uint64_t value) {
        put32(at, static_cast<std::uint32_t>(value));
        put32(at + WORD_SIZE, static_cast<std::uint32_t>(value >> 32));
    }
    // Stores a value the code computes wider (a position, size, count or
    // number within a file) as its word: its low 32 bits, which hold it
    // whole since no file grows past what a word counts.
    static void putWord(char *at, unsigned long long value) { put32(at, static_cast<std::uint32_t>(value)); }

    // Code that copies stored values as the host's own bytes relies on this.
    static constexpr bool HOST_IS_LITTLE_ENDIAN = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
};

#endif
