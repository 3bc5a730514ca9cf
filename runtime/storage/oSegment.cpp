/*
 * Implements the growable mapped segment: a 16-byte header of capacity, used and step words, read
 * in place through the mapping, ahead of a data area whose positions are offsets past the header.
 * Adds, sets and copies grow the file by whole steps through extend and resize, while del lowers
 * used and shrinks the file once more than one and a half steps lie unused. Header writes go
 * through oFile::set, and resize fetches the mapping address again, so pointers from view or
 * getDirect end at any resize. Thread-local state lets ShrinkErrorsDeferred hold a failed shrink
 * and lets GrowthTolerated relax open's size check.
 */
#include "storage/oSegment.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "core/d_Error.h"

namespace {
// Shrink errors waiting for the operation that defers them; storage
// operations of one thread run one at a time.
thread_local unsigned deferralDepth = 0;
// Only the first shrink error within the outermost deferral is kept; it is owned here until
// raisePending throws it or the last ShrinkErrorsDeferred deletes it.
thread_local d_Error *deferredShrink = nullptr;
// Points at the check of the innermost live GrowthTolerated; each guard restores the previous
// pointer when it ends.
thread_local const std::function<bool()> *growthTolerated = nullptr;

std::atomic<unsigned long long> resizeCount(0);
std::atomic<unsigned long long> resizeNanoseconds(0);
}  // namespace

void oSegment::throwDamaged(const d_String &what) { d_Error::raise(d_Error_SegmentRange, what); }

oSegment::oSegment() : header(nullptr) {}

void oSegment::create(const d_String &name, unsigned long start, unsigned long step) {
    try {
        // Compared without a sum: start + 16 wraps to a tiny file for a start
        // near the top of unsigned long (a negative size converted) on either
        // build.
        if (start > LARGEST_FILE - HEADER_SIZE || step > LARGEST_FILE) {
            throwDamaged(d_String(" (start ") + start + " does not fit a segment file).");
        }
        oFile::create(name.c_str(), READ_WRITE);
        // The file becomes start + 16 bytes, e.g. 4112 for a start of 4096, and is mapped before
        // the header words are written.
        setSize(start + HEADER_SIZE);
        remap();
        setWord(CAPACITY, start);
        setWord(USED, 0);
        setWord(STEP, step);
        setWord(RESERVED, 0);
    } catch (d_Error *caught) {
        d_Error::raise(d_Error_SegmentCreate, d_Error::Owned(caught), " <", name, ">.");
    }
}

void oSegment::open(const d_String &name, unsigned long unit) {
    try {
        oFile::open(name.c_str(), READ_WRITE, NO_MODE);
        unsigned long fileSize;
        getSize(fileSize);
        if (fileSize < HEADER_SIZE) {
            throwDamaged(d_String(" (the file has ") + fileSize + " bytes, fewer than its 16-byte header).");
        }
        remap();
        checkHeader(fileSize, unit);
    } catch (d_Error *caught) {
        // The cause is taken over before cleanup, and header is cleared so that later calls fail
        // in requireOpen. Errors from unmapping or closing are dropped, so the open failure is the
        // one reported.
        d_Error::Owned cause(caught);
        header = nullptr;
        try {
            unmap();
            close();
        } catch (d_Error *ignored) {
            delete ignored;
        }
        d_Error::raise(d_Error_SegmentOpen, std::move(cause), " <", name, ">.");
    }
}

void oSegment::checkHeader(unsigned long fileSize, unsigned long unit) const {
    // Widened to 64 bits so that a capacity near the top of 32 bits plus 16 cannot wrap before it
    // is compared.
    unsigned long long capacity = word(CAPACITY), used = word(USED);
    // A longer file passes only when the tolerance callback reports a writer elsewhere; a shorter
    // file always fails.
    bool grownAhead = capacity + HEADER_SIZE < fileSize && growthTolerated != nullptr && (*growthTolerated)();
    if (capacity + HEADER_SIZE != fileSize && !grownAhead) {
        throwDamaged(d_String(" (capacity ") + static_cast<unsigned long>(capacity) +
                     " + 16 differs from the file size " + fileSize + ").");
    }
    if (used > capacity) {
        throwDamaged(d_String(" (used ") + static_cast<unsigned long>(used) + " is larger than the capacity " +
                     static_cast<unsigned long>(capacity) + ").");
    }
    // With unit 20, a used length of 50 is refused because it would cut the third entry.
    if (used % unit != 0) {
        throwDamaged(d_String(" (used ") + static_cast<unsigned long>(used) + " is not a multiple of " + unit + ").");
    }
}

void oSegment::remap() {
    map();
    getMapAddress(header);
}

void oSegment::requireOpen(const char *operation) const {
    if (header != nullptr) return;
    d_Error::raise(d_Error_SegmentRange, " (", operation, ") the segment is not open.");
}

void oSegment::checkRange(unsigned long pos, unsigned long len, const char *operation) const {
    requireOpen(operation);
    // fitsWithin compares without adding pos and len, so a huge len cannot wrap past used.
    if (fitsWithin(pos, len, word(USED))) return;
    d_Error::raise(d_Error_SegmentRange, " (", operation, ")");
}

void oSegment::add(unsigned long &pos, unsigned long len, const char *src) {
    reserve(len);
    pos = word(USED);
    setWord(USED, pos + len);
    oFile::set(pos + HEADER_SIZE, len, src);
}

void oSegment::add(unsigned long &pos, unsigned long headLen, const char *head, unsigned long len, const char *src) {
    // A sum that does not fit a segment is refused by reserve as the largest
    // length is (the sum may not fit an unsigned long of a 32-bit build).
    unsigned long long total = static_cast<unsigned long long>(headLen) + len, largest = LARGEST_FILE;
    // E.g. a 16-byte head and 4294967290 payload bytes total more than LARGEST_FILE, so reserve
    // gets the largest length and extend refuses it.
    reserve(static_cast<unsigned long>(std::min(total, largest)));
    pos = word(USED);
    setWord(USED, pos + total);
    oFile::set(pos + HEADER_SIZE, headLen, head);
    oFile::set(pos + HEADER_SIZE + headLen, len, src);
}

void oSegment::reserve(unsigned long len) {
    requireOpen("add");
    // Nothing grows when the spare bytes already cover len, which is why a reserve before add lets
    // that add skip extend.
    if (word(CAPACITY) - word(USED) >= len) return;
    try {
        extend(len);
    } catch (d_Error *caught) {
        d_Error::raise(d_Error_SegmentModify, d_Error::Owned(caught), " (add)");
    }
}

void oSegment::get(unsigned long pos, unsigned long len, char *dst) const {
    checkRange(pos, len, "get");
    oFile::get(pos + HEADER_SIZE, len, dst);
}

void oSegment::get(unsigned long pos, unsigned long len, d_Binary &dst) const {
    checkRange(pos, len, "get");
    oFile::get(pos + HEADER_SIZE, len, dst);
}

void oSegment::set(unsigned long pos, unsigned long len, const char *src) {
    requireOpen("set");
    if (!fitsWithin(pos, len, word(USED))) {
        try {
            // The target end is checked against the largest file first, so end - used is the
            // missing length and extend brings capacity up to at least end; used itself is not
            // changed here.
            if (!fitsWithin(pos, len, LARGEST_FILE)) throwDamaged(" (set beyond the largest segment)");
            unsigned long long end = static_cast<unsigned long long>(pos) + len;
            extend(static_cast<unsigned long>(end - word(USED)));
        } catch (d_Error *caught) {
            d_Error::raise(d_Error_SegmentModify, d_Error::Owned(caught), " (set)");
        }
    }
    oFile::set(pos + HEADER_SIZE, len, src);
}

void oSegment::set(unsigned long pos, const d_Binary &src) { set(pos, src.getLength(), src.data()); }

void oSegment::move(unsigned long from, unsigned long to, unsigned long len) {
    requireOpen("move");
    if (from == to) return;
    try {
        copy(from, to, len);
        // Moving down leaves from - to stale bytes at the tail, which del then drops; moving up
        // leaves used as it is.
        if (to < from) del(from - to);
    } catch (d_Error *caught) {
        d_Error::raise(d_Error_SegmentModify, d_Error::Owned(caught), " (move)");
    }
}

void oSegment::copy(unsigned long from, unsigned long to, unsigned long len) {
    checkRange(from, len, "get");
    if (!fitsWithin(to, len, word(USED))) {
        if (!fitsWithin(to, len, LARGEST_FILE)) throwDamaged(" (move beyond the largest segment)");
        unsigned long long end = static_cast<unsigned long long>(to) + len;
        extend(static_cast<unsigned long>(end - word(USED)));
    }
    // Straight within the mapping, taken after any growth; memmove copes with overlap.
    oFile::set(to + HEADER_SIZE, len, header + HEADER_SIZE + from);
}

void oSegment::extend(unsigned long len) {
    requireOpen("extend");
    unsigned long long step = word(STEP), used = word(USED);
    // A step of 0 marks a segment that never grows.
    if (step == 0) d_Error::raise(d_Error_SegmentNotExtendable);
    // E.g. step 100, capacity 100, used 90, len 150: capacity starts at 200 (110 spare), steps to
    // 300 (210 spare), and the file is resized to 300.
    unsigned long long capacity = word(CAPACITY) + step;
    try {
        // Checked before stepping: a huge len with a small step would loop for ages.
        if (used + len + HEADER_SIZE > LARGEST_FILE) throwDamaged(" (beyond the largest segment file)");
        while (capacity - used < len) capacity += step;
        if (capacity + HEADER_SIZE > LARGEST_FILE) throwDamaged(" (beyond the largest segment file)");
        resize(capacity);
    } catch (d_Error *caught) {
        d_Error::raise(d_Error_SegmentExtend, d_Error::Owned(caught), " to ", len, " bytes.");
    }
}

void oSegment::del(unsigned long len) {
    requireOpen("del");
    if (len > word(USED)) {
        d_Error::raise(d_Error_SegmentRange, " (del)");
    }
    setWord(USED, word(USED) - len);
    unsigned long long step = word(STEP);
    // The file shrinks only when unused bytes exceed one and a half steps: with step 100, 151
    // spare bytes shrink it but 150 do not.
    if (step == 0 || word(CAPACITY) - word(USED) <= step * SHRINK_ABOVE_PERCENT / 100) return;
    try {
        try {
            // The inner try wraps the cause as a shrink error; the outer one decides whether it is
            // raised now or held for the deferral.
            shrink();
        } catch (d_Error *caught) {
            d_Error::raise(d_Error_SegmentShrink, d_Error::Owned(caught), " of ", len, " bytes.");
        }
    } catch (d_Error *shrinkError) {
        if (deferralDepth == 0) throw;
        if (deferredShrink == nullptr) {
            deferredShrink = shrinkError;
        } else {
            delete shrinkError;  // the first failure is the one reported
        }
    }
}

oSegment::ShrinkErrorsDeferred::ShrinkErrorsDeferred() { ++deferralDepth; }

oSegment::ShrinkErrorsDeferred::~ShrinkErrorsDeferred() {
    // Only the outermost guard drops an error still waiting, so nested operations share one
    // pending error.
    if (--deferralDepth != 0) return;
    delete deferredShrink;
    deferredShrink = nullptr;
}

void oSegment::ShrinkErrorsDeferred::raisePending() {
    // Inner guards never raise; only the outermost operation reports the error, once its
    // bookkeeping is done.
    if (deferralDepth != 1 || deferredShrink == nullptr) return;
    d_Error *pending = deferredShrink;
    deferredShrink = nullptr;
    throw pending;
}

oSegment::GrowthTolerated::GrowthTolerated(std::function<bool()> writerElsewhere)
    : check(std::move(writerElsewhere)), before(growthTolerated) {
    // Guards nest as a stack, each saving the previous pointer, so they must end in reverse order
    // of construction.
    growthTolerated = &check;
}

oSegment::GrowthTolerated::~GrowthTolerated() { growthTolerated = before; }

void oSegment::shrink() {
    unsigned long long step = word(STEP), used = word(USED);
    // E.g. step 100, capacity 400, used 50: capacity goes to 300, 200, then 100, leaving 50 spare,
    // which is at most one step. del's threshold keeps the first value above used.
    unsigned long long capacity = word(CAPACITY) - step;
    while (capacity - used > step) capacity -= step;
    resize(capacity);
}

void oSegment::resize(unsigned long long newCapacity) {
    auto started = std::chrono::steady_clock::now();
    // oFile::resize leaves the file and its mapping as they were when it fails.
    oFile::resize(static_cast<unsigned long>(newCapacity + HEADER_SIZE));
    // The mapping may move in resize, so header is fetched again before the capacity word is
    // written through it.
    getMapAddress(header);
    setWord(CAPACITY, newCapacity);
    ++resizeCount;
    resizeNanoseconds += static_cast<unsigned long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());
}

void oSegment::getDirect(unsigned long pos, char *&ptr) const {
    requireOpen("getDirect");
    ptr = header + HEADER_SIZE + pos;
}

const char *oSegment::view(unsigned long pos, unsigned long len) const {
    checkRange(pos, len, "get");
    return header + HEADER_SIZE + pos;
}

void oSegment::getFull(unsigned long &used) const {
    requireOpen("getFull");
    used = word(USED);
}

unsigned long oSegment::getCapacity() const {
    requireOpen("getCapacity");
    return word(CAPACITY);
}

unsigned long oSegment::getStep() const {
    requireOpen("getStep");
    return word(STEP);
}

void oSegment::sync() { oFile::sync(); }

void oSegment::getResizeStats(unsigned long long &count, unsigned long long &nanoseconds) {
    count = resizeCount;
    nanoseconds = resizeNanoseconds;
}
