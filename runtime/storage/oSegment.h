#ifndef TALVOR_STORAGE_OSEGMENT_H
#define TALVOR_STORAGE_OSEGMENT_H

#include <cstdint>
#include <functional>

#include "core/d_Binary.h"
#include "core/d_String.h"
#include "core/oLittleEndian.h"
#include "storage/oFile.h"

// A mapped file holding a growable run of bytes behind a 16-byte header of
// four little-endian words {capacity, used, step, reserved}. The file is always
// capacity + 16 bytes long. Positions are offsets in the data area that follows
// the header. The file grows in whole steps and shrinks only when more than
// one and a half steps lie unused, so alternating adds and deletes at the
// boundary do not resize it each time.
class oSegment : public oFile {
public:
    // The header: four little-endian 32-bit words at these offsets.
    enum words { CAPACITY = 0, USED = 4, STEP = 8, RESERVED = 12 };
    static constexpr unsigned long HEADER_SIZE = 16;
    // The largest file a segment may have: its sizes are 32-bit words.
    static const unsigned long long LARGEST_FILE = 0xFFFFFFFFull;
    // The file shrinks when more than this share of a step, in percent,
    // lies unused, and then keeps at most one step spare.
    static const unsigned long long SHRINK_ABOVE_PERCENT = 150;

    oSegment();

    void create(const d_String &name, unsigned long start, unsigned long step);
    // Refuses a file whose header does not fit it; `unit` is the size of the
    // items the data area holds, so that a used length cutting one is refused too.
    void open(const d_String &name, unsigned long unit = 1);

    void add(unsigned long &pos, unsigned long len, const char *src);
    // Appends two runs of bytes one after the other as one addition: room for
    // both is made first, so that a failure leaves neither.
    void add(unsigned long &pos, unsigned long headLen, const char *head, unsigned long len, const char *src);
    // Makes room for len more bytes after used, growing the file as add would
    // and failing as add does, so that a later add of len bytes cannot fail.
    void reserve(unsigned long len);
    void get(unsigned long pos, unsigned long len, char *dst) const;
    // Appends the bytes to the buffer.
    void get(unsigned long pos, unsigned long len, d_Binary &dst) const;
    void set(unsigned long pos, unsigned long len, const char *src);
    void set(unsigned long pos, const d_Binary &src);
    // Overlap-safe copy; moving a block down also drops from - to bytes at the end.
    void move(unsigned long from, unsigned long to, unsigned long len);
    // Overlap-safe copy within the segment, growing it when the target ends
    // beyond used; used itself does not move.
    void copy(unsigned long from, unsigned long to, unsigned long len);
    void extend(unsigned long len);
    void del(unsigned long len);

    // Valid only until the next growth or shrink.
    void getDirect(unsigned long pos, char *&ptr) const;
    // The bytes [pos, pos + len) in place, checked as get checks them; valid
    // only until the next growth or shrink.
    const char *view(unsigned long pos, unsigned long len) const;
    void getFull(unsigned long &used) const;
    unsigned long getCapacity() const;
    unsigned long getStep() const;
    void sync();
    void destroy() {}

    // True when [pos, pos + len) lies within [0, limit), without wrapping around.
    static bool fitsWithin(unsigned long long pos, unsigned long long len, unsigned long long limit) {
        return pos <= limit && len <= limit - pos;
    }

    // Raises d_Error_SegmentRange for a file whose contents do not add up,
    // with `what` saying how.
    [[noreturn]] static void throwDamaged(const d_String &what);

    // While one lives on the calling thread, a shrink that fails does not
    // raise at once: the segment stays sound at its larger size and the error
    // waits for raisePending(). An operation that changes several files thus
    // finishes its bookkeeping in all of them before it reports the failure.
    class ShrinkErrorsDeferred {
    public:
        ShrinkErrorsDeferred();
        ~ShrinkErrorsDeferred();  // an error still waiting is dropped
        ShrinkErrorsDeferred(const ShrinkErrorsDeferred &) = delete;
        ShrinkErrorsDeferred &operator=(const ShrinkErrorsDeferred &) = delete;
        // Raises the first shrink error deferred since construction, if any.
        void raisePending();
    };

    // While one lives on the calling thread, open() takes a file longer
    // than its header says when `writerElsewhere` says so: another process's
    // writer grows files ahead of its commit, and the bytes past the
    // capacity are not the segment's yet. It is asked after the size is
    // read, since the writer may begin while the file is opened; once it
    // grew the file it holds its lock until its commit, which waits for
    // this process's readers.
    class GrowthTolerated {
    public:
        explicit GrowthTolerated(std::function<bool()> writerElsewhere);
        ~GrowthTolerated();
        GrowthTolerated(const GrowthTolerated &) = delete;
        GrowthTolerated &operator=(const GrowthTolerated &) = delete;

    private:
        std::function<bool()> check;
        const std::function<bool()> *before;
    };
    // How often files were resized and the time spent doing it, for tuning steps.
    static void getResizeStats(unsigned long long &count, unsigned long long &nanoseconds);

private:
    std::uint32_t word(words at) const { return oLittleEndian::get32(header + at); }
    // Through oFile::set, like every write, so that a journal sees it.
    void setWord(words at, unsigned long long value) {
        char bytes[oLittleEndian::WORD_SIZE];
        oLittleEndian::putWord(bytes, value);
        oFile::set(at, oLittleEndian::WORD_SIZE, bytes);
    }
    void requireOpen(const char *operation) const;
    void checkRange(unsigned long pos, unsigned long len, const char *operation) const;
    void checkHeader(unsigned long fileSize, unsigned long unit) const;
    // Sets the file to newCapacity + 16 bytes; on failure nothing has changed.
    void resize(unsigned long long newCapacity);
    void shrink();
    void remap();

    char *header;
};

#endif
