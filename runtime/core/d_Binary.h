#ifndef TALVOR_CORE_D_BINARY_H
#define TALVOR_CORE_D_BINARY_H

#include <cstddef>
#include <cstdint>

// Growable byte buffer: records, streams and paths are built in it.
// It grows linearly by its step; a step of 0 makes a fixed buffer that refuses
// (returns false, writes nothing) any write that would pass its capacity.
class d_Binary {
public:
    static const unsigned long DEFAULT_SIZE = 256;
    static const unsigned long DEFAULT_STEP = 64;

    d_Binary(unsigned long size = DEFAULT_SIZE, unsigned long step = DEFAULT_STEP);
    d_Binary(const char *src, unsigned long len);
    d_Binary(const d_Binary &other);
    d_Binary &operator=(const d_Binary &other);
    ~d_Binary();

    // A buffer holding a copy of len bytes at exactly that capacity, made in
    // one block with its bytes (one allocation where a buffer takes two): the
    // images of records, of which a transaction keeps one per object. It
    // grows like any buffer, its bytes then moving to a block of their own.
    // Released with delete; 3300 when memory is exhausted.
    static d_Binary *createCopy(const char *src, unsigned long len);
    // The same copy built at `place`, which holds sizeof(d_Binary) + len
    // bytes and stays the caller's: the copy is ended by its destructor
    // alone (it frees only a block its bytes moved to when it grew).
    static d_Binary *createCopyAt(void *place, const char *src, unsigned long len);
    // Buffers are made with malloc and freed with free, so that one made by
    // createCopy is released by the same delete as any other.
    static void *operator new(std::size_t size);
    static void operator delete(void *block);

    // Where the buffers of members of an object being built come from: a
    // buffer constructed at an address in [begin, end) takes its bytes from
    // `take(owner, size)` instead of a block of its own. The layer that builds
    // objects sets it for the object under construction (the object runtime
    // gives bytes of the object's arena, which goes no sooner than the object)
    // and clears it (null) once the object is built. For the calling thread.
    // A member so made reports the capacity and grows as any buffer; it
    // takes only the room its bytes need, more as it grows while the space
    // lasts, then a block of its own of its capacity; what it took stays the
    // owner's.
    struct MemberSpace {
        const void *begin;
        const void *end;
        void *(*take)(void *owner, unsigned long size);
        void *owner;
    };
    static void setMemberSpace(const MemberSpace *space);

    // Copies bytes from pos, at most len and never past the length.
    // False (nothing copied) when pos is beyond the length.
    bool get(char *dst, unsigned long pos, unsigned long len) const;
    // The same range written at position 0 of dst; len 0 means everything.
    bool get(d_Binary &dst, unsigned long pos, unsigned long len) const;
    // Writes len bytes at pos, growing as needed; never shortens the buffer.
    bool set(const char *src, unsigned long pos, unsigned long len);
    // Opens a gap of len bytes at pos (pos at most the length) and fills it.
    bool insert(const char *src, unsigned long pos, unsigned long len);
    bool insert(const d_Binary &src, unsigned long pos);
    // Removes len bytes at pos; a range past the length is clipped to it.
    void cut(unsigned long pos, unsigned long len);
    // Makes room for size bytes and raises the length to size; the new bytes
    // are not initialised.
    bool reserve(unsigned long size);

    // Drops everything from newLength on; a larger value changes nothing.
    void truncate(unsigned long newLength);
    void clear() { length = 0; }

    char *data() { return buffer; }
    const char *data() const { return buffer; }
    unsigned long getLength() const { return length; }
    unsigned long getCapacity() const { return capacity; }
    unsigned long getStep() const { return step & ~(kBytesInline | kRoomShort); }

protected:
    // A member built in a member space first takes `memberRoom` bytes.
    d_Binary(unsigned long size, unsigned long step, unsigned long memberRoom);
    // Grows the block so that it holds at least `required` bytes.
    bool makeRoom(unsigned long long required);
    bool owns(const char *pointer) const;
    // Marks a buffer whose bytes are not a block of its own to free: they lie
    // in its own block, right behind it (createCopy), or were taken from a
    // member space. Kept in the top bit of `step`: no growth step comes near
    // it, and the buffer keeps its size.
    static constexpr std::uint32_t kBytesInline = 0x80000000u;
    bool bytesInline() const { return (step & kBytesInline) != 0; }
    // Marks a member whose bytes, taken from a member space, have less room
    // than its capacity: the room is written just before them, and the
    // buffer takes more (still within its capacity) before it writes past it.
    // Also in `step`, the bit below.
    static constexpr std::uint32_t kRoomShort = 0x40000000u;
    bool roomShort() const { return (step & kRoomShort) != 0; }
    std::uint32_t &roomHeader() const;
    // How many bytes may be written at `buffer` without taking more.
    unsigned long room() const;
    void takeMemberRoom(unsigned long wanted);
    void widenRoom(unsigned long required);
    // Moves the bytes to a block of `size` bytes (at least the length).
    void resize(unsigned long size);

    char *buffer;
    std::uint32_t length;
    std::uint32_t capacity;
    std::uint32_t step;
};

#endif
