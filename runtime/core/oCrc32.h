#ifndef TALVOR_CORE_OCRC32_H
#define TALVOR_CORE_OCRC32_H

#include <cstddef>
#include <cstdint>

// CRC-32 (the reflected polynomial 0xEDB88320, as zlib and PNG compute it),
// eight bytes a step through eight tables, so that checksumming the pages
// of a journal costs about two instructions a byte instead of eight. The
// result does not depend on the host's byte order.
class oCrc32 {
public:
    // The running value starts at START; the checksum is the last value
    // xored with FINISH.
    static constexpr std::uint32_t START = 0xFFFFFFFFu;
    static constexpr std::uint32_t FINISH = 0xFFFFFFFFu;

    static std::uint32_t update(std::uint32_t crc, const char *bytes, std::size_t length);
    // The checksum of `length` bytes.
    static std::uint32_t of(const char *bytes, std::size_t length) { return update(START, bytes, length) ^ FINISH; }
};

#endif
