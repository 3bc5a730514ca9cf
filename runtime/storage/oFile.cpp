#include "storage/oFile.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/d_Error.h"
#include "core/oFaultInjection.h"
#include "core/oPath.h"
#include "storage/oJournal.h"

namespace {
// Address space mapped beyond the end of a file: as much again as the file,
// within bounds, so that a growing file moves its mapping only now and then.
// A 32-bit process has little address space to spare, so its bound is small.
const unsigned long long LEAST_RESERVE = 64 * 1024;
const unsigned long long MOST_RESERVE = sizeof(void *) < 8 ? 16ull << 20 : 1ull << 30;
// The most a held file grows on disk beyond the size it needs (oFile::growHeld).
const unsigned long long MOST_GROWTH_AHEAD = 64ull << 20;

std::size_t reservationFor(unsigned long long size) {
    unsigned long long extra = std::min(std::max(size, LEAST_RESERVE), MOST_RESERVE);
    unsigned long long page = static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    unsigned long long total = (size + extra + page - 1) / page * page;
    // Where even the bounded reservation does not fit, map just the file.
    if (total > std::numeric_limits<std::size_t>::max()) return static_cast<std::size_t>(size);
    return static_cast<std::size_t>(total);
}

// True when a test hook makes this operation fail; it then fails as an I/O error.
bool injectedFailure(oFaultInjection::points point) {
    if (!oFaultInjection::fails(point)) return false;
    errno = EIO;
    return true;
}

unsigned long pageSize() {
    static const unsigned long size = static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
    return size;
}

int protectionFor(oFile::accesses access) {
    switch (access) {
        case oFile::READ_ONLY: return PROT_READ;
        case oFile::WRITE_ONLY: return PROT_WRITE;
        default: return PROT_READ | PROT_WRITE;
    }
}
// The process's file size limit; past it a write or a growth would raise
// SIGXFSZ, which ends the process.
unsigned long long fileSizeLimit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<unsigned long long>::max();
    }
    return static_cast<unsigned long long>(limit.rlim_cur);
}
}  // namespace

oFile::oFile()
    : mapAddress(nullptr),
      mappedLength(0),
      access(READ_ONLY),
      descriptor(NO_DESCRIPTOR),
      mapped(false),
      changedSinceSync(false),
      reservedLength(0),
      journal(nullptr),
      part(IN_PLACE),
      originalSize(0),
      diskSize(0),
      heldHighWater(0),
      privateLength(0) {
    path[0] = '\0';
}

oFile::~oFile() {
    // Destructors must not throw: a failing flush or close is dropped here.
    try {
        if (mapped) unmap();
    } catch (d_Error *error) {
        delete error;
    }
    try {
        close();
    } catch (d_Error *error) {
        delete error;
    }
}

void oFile::openWith(const char *newPath, int flags, int mode, accesses newAccess) {
    // A path that does not fit the path field would name another file once cut.
    if (std::strlen(newPath) >= PATH_SIZE) {
        d_Error::raise(d_Error_FilePath, " (path longer than ", (PATH_SIZE - 1), " bytes).");
    }
    errno = 0;
    int opened = ::open(newPath, flags, mode);
    if (opened < 0) raiseSystemError(newPath);
    descriptor = opened;
    std::strcpy(path, newPath);
    access = newAccess;
}

void oFile::open(const char *newPath, accesses newAccess, modes mode) {
    openWith(newPath, newAccess, mode, newAccess);
}

void oFile::create(const char *newPath, accesses newAccess) {
    openWith(newPath, newAccess | O_CREAT | O_TRUNC, 0700, newAccess);
}

bool oFile::stillNamed() const { return pathLeadsTo(path, descriptor); }

bool oFile::pathLeadsTo(const char *path, int descriptor) {
    struct stat held, named;
    if (::fstat(descriptor, &held) != 0 || ::stat(path, &named) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void oFile::close() {
    if (descriptor == NO_DESCRIPTOR) return;
    int closing = descriptor;
    descriptor = NO_DESCRIPTOR;
    errno = 0;
    if (::close(closing) != 0) checkErrors();
}

void oFile::getSize(unsigned long &size) const {
    struct stat status;
    errno = 0;
    if (fstat(descriptor, &status) != 0) {
        raiseSystemError(path);
    }
    size = static_cast<unsigned long>(status.st_size);
}

void oFile::setSize(unsigned long size) { truncate(size); }

void oFile::truncate(unsigned long size) {
    changedSinceSync = true;
    if (part == HELD) {
        growHeld(size);
        return;
    }
    errno = 0;
    if (injectedFailure(oFaultInjection::RESIZE)) raiseSystemError(path);
    unsigned long current;
    getSize(current);
    if (size > current)
        allocate(current, size);
    else
        resizeDisk(size, false);
}

// Growth gets real blocks on disk before any byte of it is written through
// the mapping: a page the file system cannot back would end the process with
// SIGBUS at the write, and a size past the file size limit would end it with
// SIGXFSZ at the call. Returns 0, or the system error number with the file
// at `from` bytes again.
int oFile::reserveBlocks(unsigned long from, unsigned long size) {
    if (size > fileSizeLimit()) return EFBIG;
    int failure = posix_fallocate(descriptor, static_cast<off_t>(from), static_cast<off_t>(size - from));
    // Where the file system cannot reserve blocks at all, the size alone is set.
    if (failure == EINVAL || failure == EOPNOTSUPP) {
        failure = ftruncate(descriptor, static_cast<off_t>(size)) == 0 ? 0 : errno;
    }
    // A reservation cut short may have left the file longer than it was; the
    // reservation's failure is the one reported.
    if (failure != 0) static_cast<void>(!ftruncate(descriptor, static_cast<off_t>(from)));
    return failure;
}

void oFile::resizeDisk(unsigned long size, bool faultPoint) {
    errno = 0;
    if ((faultPoint && injectedFailure(oFaultInjection::RESIZE)) ||
        ftruncate(descriptor, static_cast<off_t>(size)) != 0) {
        raiseSystemError(path);
    }
    diskSize = size;
}

void oFile::allocate(unsigned long from, unsigned long size) {
    int failure = reserveBlocks(from, size);
    if (failure == 0) return;
    errno = failure;
    raiseSystemError(path);
}

void oFile::map() {
    unsigned long size;
    getSize(size);
    std::size_t reserve = reservationFor(size);
    errno = 0;
    // Pages past the end of the file are never touched: they only hold the
    // address space for growth.
    void *address = injectedFailure(oFaultInjection::MAP)
                        ? MAP_FAILED
                        : mmap(nullptr, reserve, protectionFor(access), MAP_SHARED, descriptor, 0);
    if (address == MAP_FAILED) {
        raiseSystemError(path);
    }
    mapAddress = static_cast<char *>(address);
    mappedLength = static_cast<std::uint32_t>(size);
    reservedLength = reserve;
    mapped = true;
}

void oFile::resize(unsigned long size) {
    unsigned long oldSize = mappedLength;
    if (journal != nullptr) beforeChange();
    truncate(size);
    if (!mapped) return;
    if (size > reservedLength && part == HELD) {
        moveHeld(reservationFor(size));
    } else if (size > reservedLength) {
        std::size_t reserve = reservationFor(size);
        errno = 0;
        // One call: when it fails the old mapping is left exactly as it was.
        void *address = injectedFailure(oFaultInjection::MAP)
                            ? MAP_FAILED
                            : mremap(mapAddress, reservedLength, reserve, MREMAP_MAYMOVE);
        if (address == MAP_FAILED) {
            int failure = errno;
            try {
                // A held file keeps the size it grew to on disk: the journal
                // knows its original size, and a later growth reuses it.
                if (part != HELD) truncate(oldSize);
            } catch (d_Error *ignored) {
                delete ignored;
            }
            errno = failure;
            raiseSystemError(path);
        }
        mapAddress = static_cast<char *>(address);
        reservedLength = reserve;
    }
    if (part == HELD) {
        clearReused(oldSize, std::min<unsigned long>(size, heldHighWater));
        heldHighWater = std::max<unsigned long>(heldHighWater, size);
    }
    mappedLength = static_cast<std::uint32_t>(size);
}

void oFile::unmap() {
    if (!mapped) return;
    sync();
    mapped = false;
    errno = 0;
    if (injectedFailure(oFaultInjection::UNMAP) || munmap(mapAddress, reservedLength) != 0) checkErrors();
}

void oFile::sync() {
    // A private mapping has nothing to flush: the journal writes it back.
    if (!mapped || part == HELD || !changedSinceSync) return;
    errno = 0;
    if (injectedFailure(oFaultInjection::SYNC) || msync(mapAddress, mappedLength, MS_SYNC) != 0) checkErrors();
    changedSinceSync = false;
}

void oFile::get(unsigned long pos, unsigned long len, char *dst) const { std::memcpy(dst, mapAddress + pos, len); }

void oFile::get(unsigned long pos, unsigned long len, d_Binary &dst) const {
    // A fixed-size buffer refuses what does not fit: never hand back a cut copy.
    if (!dst.set(mapAddress + pos, dst.getLength(), len)) {
        d_Error::raise(d_Error_OutOfMemory, " (size=", len, ").");
    }
}

void oFile::set(unsigned long pos, unsigned long len, const char *src) {
    changedSinceSync = true;
    if (journal != nullptr) noteChange(pos, len);
    std::memmove(mapAddress + pos, src, len);
}

void oFile::set(unsigned long pos, const d_Binary &src) { set(pos, src.getLength(), src.data()); }

// ---- changes held for a journal ----

// A file joins its journal's unit at its first change; once the unit's
// journal is complete no file may change, or the change would be neither
// saved nor undone.
void oFile::beforeChange() {
    if (part != HELD) {
        journal->join(*this);
    } else {
        journal->requireCollecting();
    }
}

void oFile::noteChange(unsigned long pos, unsigned long len) {
    beforeChange();
    // Pages past the private part lie beyond the file's old end: they are
    // written in place and need neither saving nor writing back.
    if (part != HELD || len == 0 || pos >= privateLength) return;
    unsigned long first = pos / pageSize();
    unsigned long last = std::min(pos + len - 1, static_cast<unsigned long>(privateLength - 1)) / pageSize();
    if (last >= pageChanged.size()) pageChanged.resize(last + 1 + last / 4, 0);
    for (unsigned long page = first; page <= last; ++page) {
        if (pageChanged[page] != 0) continue;
        changedPages.push_back(static_cast<std::uint32_t>(page));  // first: a flag set without its entry is lost
        pageChanged[page] = 1;
    }
}

// Only the pages that hold the file's bytes become private; the reserved
// room beyond stays shared, so that appended pages go straight to the file
// (which is cut back to its old size if the unit rolls back).
void oFile::hold() {
    if (part == HELD || !mapped) return;
    privateLength = std::min<std::size_t>((mappedLength + pageSize() - 1) / pageSize() * pageSize(), reservedLength);
    mapPrivatePart(true);
    part = HELD;
    originalSize = mappedLength;
    diskSize = mappedLength;
    heldHighWater = mappedLength;
}

void oFile::mapPrivatePart(bool privately) {
    if (privateLength == 0) return;
    errno = 0;
    void *address = injectedFailure(oFaultInjection::MAP)
                        ? MAP_FAILED
                        : mmap(mapAddress, privateLength, protectionFor(access),
                               (privately ? MAP_PRIVATE : MAP_SHARED) | MAP_FIXED, descriptor, 0);
    if (address == MAP_FAILED) {
        raiseSystemError(path);
    }
}

// A held mapping is two: private pages, then shared room. They move to a
// larger reservation one after the other; until the private pages have
// moved, the old mapping is untouched.
void oFile::moveHeld(std::size_t reserve) {
    errno = 0;
    void *base = injectedFailure(oFaultInjection::MAP)
                     ? MAP_FAILED
                     : mmap(nullptr, reserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        raiseSystemError(path);
    }
    char *target = static_cast<char *>(base);
    bool moved = mmap(target + privateLength, reserve - privateLength, protectionFor(access), MAP_SHARED | MAP_FIXED,
                      descriptor, static_cast<off_t>(privateLength)) != MAP_FAILED &&
                 (privateLength == 0 || mremap(mapAddress, privateLength, privateLength,
                                               MREMAP_MAYMOVE | MREMAP_FIXED, target) != MAP_FAILED);
    if (!moved) {
        int failure = errno;
        munmap(base, reserve);
        errno = failure;
        raiseSystemError(path);
    }
    munmap(mapAddress + privateLength, reservedLength - privateLength);
    mapAddress = target;
    reservedLength = reserve;
}

// A file that grows in many small steps during one unit (a commit that
// appends thousands of records) would change its size on disk at each step.
// It grows ahead instead, by as much as it has grown in the unit so far: the
// room past the mapped length is never written, the journal has saved the
// original size before the first growth, and writeBack() or drop() gives the
// file its exact size. Where the larger size is refused, the exact one is tried.
void oFile::growHeld(unsigned long size) {
    if (size <= diskSize) return;
    journal->beforeGrowth(*this);
    errno = 0;
    if (injectedFailure(oFaultInjection::RESIZE)) {
        raiseSystemError(path);
    }
    unsigned long long grown = size > originalSize ? size - originalSize : 0;
    unsigned long long ahead = std::min(std::max(grown, LEAST_RESERVE), MOST_GROWTH_AHEAD);
    // Growing ahead never passes the file size limit; the exact size is refused
    // when it would.
    unsigned long long most =
        std::min<unsigned long long>(std::numeric_limits<std::uint32_t>::max(), fileSizeLimit());
    unsigned long target =
        static_cast<unsigned long>(std::max<unsigned long long>(std::min(size + ahead, most), size));
    if (target > size && reserveBlocks(diskSize, target) == 0) {
        diskSize = target;
        return;
    }
    allocate(diskSize, size);
    diskSize = size;
}

void oFile::trimGrowthAhead() {
    if (part != HELD) return;
    unsigned long exact = std::max<unsigned long>(mappedLength, originalSize);
    if (diskSize > exact) resizeDisk(exact, true);
}

// Only a hint: the writes it starts are waited for, and their errors seen, by
// syncDisk().
void oFile::startWriteOut() {
#ifdef SYNC_FILE_RANGE_WRITE
    if (descriptor != NO_DESCRIPTOR) sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void oFile::clearReused(unsigned long from, unsigned long to) {
    if (to <= from) return;
    changedSinceSync = true;
    noteChange(from, to - from);
    std::memset(mapAddress + from, 0, to - from);
}

std::vector<std::pair<unsigned long, unsigned long> > oFile::changedRuns(unsigned long limit) const {
    std::vector<std::uint32_t> pages(changedPages);
    // A file that shrank loses every page from its new end on: those bytes
    // change as much as written ones do.
    if (part == HELD && mappedLength < limit) {
        std::uint32_t last = static_cast<std::uint32_t>((limit - 1) / pageSize());
        for (std::uint32_t page = static_cast<std::uint32_t>(mappedLength / pageSize()); page <= last; ++page) {
            if (page >= pageChanged.size() || pageChanged[page] == 0) pages.push_back(page);
        }
    }
    std::sort(pages.begin(), pages.end());
    std::vector<std::pair<unsigned long, unsigned long> > runs;
    for (std::size_t i = 0; i < pages.size();) {
        std::size_t j = i + 1;
        while (j < pages.size() && pages[j] == pages[j - 1] + 1) ++j;
        unsigned long long from = static_cast<unsigned long long>(pages[i]) * pageSize();
        unsigned long long to = static_cast<unsigned long long>(pages[j - 1] + 1) * pageSize();
        if (to > limit) to = limit;
        if (from < to) runs.emplace_back(static_cast<unsigned long>(from), static_cast<unsigned long>(to - from));
        i = j;
    }
    return runs;
}

void oFile::readDisk(unsigned long pos, unsigned long len, char *dst) const {
    while (len > 0) {
        errno = 0;
        ssize_t got = pread(descriptor, dst, len, static_cast<off_t>(pos));
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            if (errno == 0) errno = EIO;
            checkErrors();
        }
        dst += got;
        pos += static_cast<unsigned long>(got);
        len -= static_cast<unsigned long>(got);
    }
}

void oFile::writeDisk(unsigned long pos, unsigned long len, const char *src) {
    // A write past the file size limit would raise SIGXFSZ: it fails here instead.
    if (static_cast<unsigned long long>(pos) + len > fileSizeLimit()) {
        errno = EFBIG;
        raiseSystemError(path);
    }
    while (len > 0) {
        errno = 0;
        ssize_t put =
            injectedFailure(oFaultInjection::WRITE) ? -1 : pwrite(descriptor, src, len, static_cast<off_t>(pos));
        if (put <= 0) {
            if (put < 0 && errno == EINTR) continue;
            if (errno == 0) errno = EIO;
            checkErrors();
        }
        src += put;
        pos += static_cast<unsigned long>(put);
        len -= static_cast<unsigned long>(put);
    }
}

void oFile::writeBack(bool durable) {
    if (part != HELD) return;
    for (const auto &run : changedRuns(std::min<unsigned long>(mappedLength, privateLength))) {
        writeDisk(run.first, run.second, mapAddress + run.first);
    }
    if (diskSize != mappedLength) resizeDisk(mappedLength, true);
    mapPrivatePart(false);
    part = WRITTEN_BACK;
    clearChanges();
    if (durable) syncDisk();
}

void oFile::drop() {
    if (part == WRITTEN_BACK) {
        // Written back already: the journal puts the bytes back on disk.
        part = IN_PLACE;
        mappedLength = static_cast<std::uint32_t>(originalSize);
        return;
    }
    if (part != HELD) return;
    mapPrivatePart(false);
    part = IN_PLACE;
    clearChanges();
    mappedLength = static_cast<std::uint32_t>(originalSize);
    if (diskSize != originalSize) resizeDisk(originalSize, false);
}

void oFile::leaveUnit() {
    if (part == WRITTEN_BACK) part = IN_PLACE;
}

void oFile::clearChanges() {
    for (std::uint32_t page : changedPages) pageChanged[page] = 0;
    changedPages.clear();
}

void oFile::syncDisk() {
    errno = 0;
    if (injectedFailure(oFaultInjection::FLUSH) || fdatasync(descriptor) != 0) checkErrors();
}

void oFile::seek(unsigned long offset, directions direction) {
    errno = 0;
    off_t reached = lseek(descriptor, static_cast<off_t>(offset), direction);
    if (reached != static_cast<off_t>(offset)) {
        raiseSystemError(path);
    }
}

void oFile::checkErrors() const {
    if (errno != 0) raiseSystemError(path);
}

void oFile::raiseSystemError(const char *path) {
    int reason = errno;
    long kind = d_Error_FileUnknown;
    switch (reason) {
        case ENOENT: kind = d_Error_FileNotFound; break;
        case ESRCH: kind = d_Error_FilePath; break;
        case EPIPE: kind = d_Error_FileLocked; break;
        default: break;
    }
    // A missing file keeps its bare text: the segment error it comes under
    // names the file, and what is missing needs no more words. Every other
    // cause is told in the system's own words (disk full, file too large,
    // no permission), with the file.
    if (kind == d_Error_FileNotFound) d_Error::raise(kind);
    const char *why = reason == 0 ? "unknown cause" : std::strerror(reason);
    d_Error::raise(kind, " <", path, ">: ", why, ".");
}

void oFile::extractPath(const d_String &fullPath, d_String &dir, d_String &name) {
    oPath::split(fullPath, dir, name);
}
