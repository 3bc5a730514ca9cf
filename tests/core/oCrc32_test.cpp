// The eight-table CRC-32 gives the standard checksums, and the same value
// however a buffer is cut into calls (every split of every length up to
// three steps of eight, against a bit-at-a-time reference).
#include <gtest/gtest.h>

#include <string>

#include "core/oCrc32.h"

namespace {
std::uint32_t bitwise(const std::string &bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

TEST(oCrc32, StandardCheckValues) {
    const struct {
        std::string text;
        std::uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto &c : cases) EXPECT_EQ(c.crc, oCrc32::of(c.text.data(), c.text.size())) << c.text;
}

TEST(oCrc32, AnySplitGivesTheSameValue) {
    std::string bytes;
    for (int i = 0; i < 25; ++i) bytes += static_cast<char>(i * 37 + 200);
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        std::string part = bytes.substr(0, length);
        std::uint32_t expected = bitwise(part);
        for (std::size_t cut = 0; cut <= length; ++cut) {
            std::uint32_t crc = oCrc32::update(oCrc32::START, part.data(), cut);
            crc = oCrc32::update(crc, part.data() + cut, length - cut) ^ oCrc32::FINISH;
            EXPECT_EQ(expected, crc) << "length " << length << " cut at " << cut;
        }
    }
}
}  // namespace
