#include "core/d_Binary.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/oMemoryManager.h"

namespace {
const char *const kAllocTag = "d_Binary::d_Binary";
const unsigned long long kMaxSize = 0xFFFFFFFFull;
// Larger buffers of members take blocks of their own.
const unsigned long kLargestMemberBytes = 4096;
// What a member first takes: enough for short texts (most names).
const unsigned long kFirstMemberRoom = 8;
// The room of bytes taken from a member space is written just before them.
const unsigned long kRoomHeader = 8;

thread_local d_Binary::MemberSpace memberSpace{nullptr, nullptr, nullptr, nullptr};

bool inMemberSpace(const void *address, unsigned long size) {
    if (memberSpace.take == nullptr || size > kLargestMemberBytes) return false;
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(address);
    return at >= reinterpret_cast<std::uintptr_t>(memberSpace.begin) &&
           at < reinterpret_cast<std::uintptr_t>(memberSpace.end);
}
}  // namespace

void d_Binary::setMemberSpace(const MemberSpace *space) {
    memberSpace = space == nullptr ? MemberSpace{nullptr, nullptr, nullptr, nullptr} : *space;
}

d_Binary::d_Binary(unsigned long size, unsigned long step) : d_Binary(size, step, kFirstMemberRoom) {}

d_Binary::d_Binary(unsigned long size, unsigned long step, unsigned long memberRoom)
    : buffer(nullptr),
      length(0),
      capacity(0),
      step(static_cast<std::uint32_t>(step < kRoomShort ? step : kRoomShort - 1)) {
    if (size == 0) return;
    capacity = static_cast<std::uint32_t>(size);
    if (inMemberSpace(this, size)) {
        takeMemberRoom(memberRoom);
    } else {
        buffer = static_cast<char *>(oMemoryManager::alloc(size, kAllocTag));
    }
}

d_Binary::d_Binary(const char *src, unsigned long len)
    : d_Binary(len > DEFAULT_SIZE ? len : DEFAULT_SIZE, DEFAULT_STEP, len) {
    if (len != 0) std::memcpy(buffer, src, len);
    length = static_cast<std::uint32_t>(len);
}

d_Binary::d_Binary(const d_Binary &other) : d_Binary(other.buffer, other.length) {}

// Assignment replaces the content whole: even a fixed buffer takes a block
// large enough for the copy, since a silently short copy would lose data.
d_Binary &d_Binary::operator=(const d_Binary &other) {
    if (this == &other) return *this;
    if (other.length > capacity) {
        resize(other.length);
    } else if (other.length > room()) {
        makeRoom(other.length);
    }
    if (other.length != 0) std::memcpy(buffer, other.buffer, other.length);
    length = other.length;
    return *this;
}

d_Binary::~d_Binary() {
    if (capacity != 0 && !bytesInline()) oMemoryManager::free(buffer);
}

d_Binary *d_Binary::createCopy(const char *src, unsigned long len) {
    if (len == 0) return oMemoryManager::create<d_Binary>(0UL, +DEFAULT_STEP);
    void *block = oMemoryManager::alloc(static_cast<unsigned long>(sizeof(d_Binary)) + len, kAllocTag);
    return createCopyAt(block, src, len);
}

d_Binary *d_Binary::createCopyAt(void *place, const char *src, unsigned long len) {
    d_Binary *made = ::new (place) d_Binary(0UL, +DEFAULT_STEP);
    if (len == 0) return made;
    made->buffer = reinterpret_cast<char *>(made + 1);
    made->step |= kBytesInline;
    made->capacity = static_cast<std::uint32_t>(len);
    made->length = static_cast<std::uint32_t>(len);
    std::memcpy(made->buffer, src, len);
    return made;
}

void *d_Binary::operator new(std::size_t size) {
    void *block = std::malloc(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void d_Binary::operator delete(void *block) { std::free(block); }

// A member's room, just before its bytes.
std::uint32_t &d_Binary::roomHeader() const { return *reinterpret_cast<std::uint32_t *>(buffer - kRoomHeader); }

unsigned long d_Binary::room() const { return roomShort() ? roomHeader() : capacity; }

// Room of a member from the member space, the length copied over; what it
// had stays the space owner's. The room fills the space's units of 16 bytes.
void d_Binary::takeMemberRoom(unsigned long wanted) {
    unsigned long roomTaken = ((kRoomHeader + wanted + 15) & ~15ul) - kRoomHeader;
    if (roomTaken > capacity) roomTaken = capacity;
    char *block = static_cast<char *>(memberSpace.take(memberSpace.owner, kRoomHeader + roomTaken));
    *reinterpret_cast<std::uint32_t *>(block) = static_cast<std::uint32_t>(roomTaken);
    if (length != 0) std::memcpy(block + kRoomHeader, buffer, length);
    buffer = block + kRoomHeader;
    step |= kBytesInline | kRoomShort;
}

// Within the capacity, a member whose room is short takes more from the
// member space while its object is built (a byte more than asked: a text's
// NUL follows it), else a block of its own of the whole capacity, as it
// would have had from the start.
void d_Binary::widenRoom(unsigned long required) {
    if (inMemberSpace(this, capacity)) {
        takeMemberRoom(required + 1);
    } else {
        resize(capacity);
    }
}

void d_Binary::resize(unsigned long size) {
    if (bytesInline()) {
        char *moved = static_cast<char *>(oMemoryManager::alloc(size, kAllocTag));
        std::memcpy(moved, buffer, length);
        buffer = moved;
        step &= ~(kBytesInline | kRoomShort);
    } else {
        buffer = static_cast<char *>(oMemoryManager::realloc(buffer, size));
    }
    capacity = static_cast<std::uint32_t>(size);
}

bool d_Binary::owns(const char *pointer) const {
    return buffer != nullptr && pointer >= buffer && pointer < buffer + room();
}

bool d_Binary::makeRoom(unsigned long long required) {
    if (required <= capacity) {
        if (roomShort() && required > roomHeader()) widenRoom(static_cast<unsigned long>(required));
        return true;
    }
    unsigned long long growth = getStep();
    if (growth == 0 || required > kMaxSize) return false;
    unsigned long long grown = capacity + growth * ((required - capacity) / growth + 1);
    if (grown > kMaxSize) return false;
    resize(static_cast<unsigned long>(grown));
    return true;
}

bool d_Binary::get(char *dst, unsigned long pos, unsigned long len) const {
    if (pos > length) return false;
    unsigned long available = length - pos;
    if (len > available) len = available;
    if (len != 0) std::memcpy(dst, buffer + pos, len);
    return true;
}

bool d_Binary::get(d_Binary &dst, unsigned long pos, unsigned long len) const {
    if (pos > length) return false;
    unsigned long available = length - pos;
    if (len == 0 || len > available) len = available;
    return dst.set(buffer + pos, 0, len);
}

bool d_Binary::set(const char *src, unsigned long pos, unsigned long len) {
    // src may point into this very buffer: keep its offset across a reallocation.
    bool aliased = owns(src);
    std::ptrdiff_t srcOffset = aliased ? src - buffer : 0;
    if (!makeRoom(static_cast<unsigned long long>(pos) + len)) return false;
    if (aliased) src = buffer + srcOffset;
    if (len != 0) std::memmove(buffer + pos, src, len);
    if (pos + len > length) length = static_cast<std::uint32_t>(pos + len);
    return true;
}

bool d_Binary::insert(const char *src, unsigned long pos, unsigned long len) {
    if (pos > length) return false;
    if (len == 0) return true;
    bool aliased = owns(src);
    std::ptrdiff_t srcOffset = aliased ? src - buffer : 0;
    if (!makeRoom(static_cast<unsigned long long>(length) + len)) return false;
    std::memmove(buffer + pos + len, buffer + pos, length - pos);
    if (aliased) {
        // The source moved with the shifted tail when it lay at or after pos.
        src = buffer + srcOffset + (static_cast<unsigned long>(srcOffset) >= pos ? len : 0);
        if (src < buffer + pos && src + len > buffer + pos) {
            // A source straddling the gap: its tail now lies beyond the gap.
            unsigned long head = (buffer + pos) - src;
            std::memmove(buffer + pos, src, head);
            std::memmove(buffer + pos + head, buffer + pos + len, len - head);
        } else {
            std::memmove(buffer + pos, src, len);
        }
    } else {
        std::memcpy(buffer + pos, src, len);
    }
    length += static_cast<std::uint32_t>(len);
    return true;
}

bool d_Binary::insert(const d_Binary &src, unsigned long pos) { return insert(src.buffer, pos, src.length); }

void d_Binary::cut(unsigned long pos, unsigned long len) {
    if (pos >= length) return;
    unsigned long available = length - pos;
    if (len > available) len = available;
    std::memmove(buffer + pos, buffer + pos + len, available - len);
    length -= static_cast<std::uint32_t>(len);
}

bool d_Binary::reserve(unsigned long size) {
    if (!makeRoom(size)) return false;
    if (size > length) length = static_cast<std::uint32_t>(size);
    return true;
}

void d_Binary::truncate(unsigned long newLength) {
    if (newLength < length) length = static_cast<std::uint32_t>(newLength);
}
