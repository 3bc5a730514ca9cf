#include "storage/oLockFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "core/d_Error.h"
#include "core/oLittleEndian.h"
#include "storage/oFile.h"

const char *const oLockFile::FILE_NAME = "System.lock";

namespace {
const char MAGIC[8] = {'T', 'L', 'V', 'L', 'O', 'C', 'K', '1'};
constexpr long COUNTER_AT = 8;

// Short sleeps first, so that a lock held for a moment is taken soon, and
// longer ones after, so that a long wait does not spin.
// A lock another descriptor holds; anything else is a failure of the call.
bool heldElsewhere(int error) { return error == EAGAIN || error == EACCES || error == EINTR; }

// A lock of `type` on the one byte at `at`.
struct flock byteAt(long at, short type) {
    struct flock range;
    std::memset(&range, 0, sizeof range);
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = at;
    range.l_len = 1;
    return range;
}

void pause(unsigned attempt) {
    std::this_thread::sleep_for(std::chrono::microseconds(attempt < 10 ? 100 : attempt < 100 ? 1000 : 5000));
}
}  // namespace

oLockFile::oLockFile()
    : descriptor(-1),
      busyTimeout(DEFAULT_BUSY_TIMEOUT_MS),
      holds(0),
      writing(false),
      exclusive(false),
      recovering(false),
      seen(0),
      seenValid(false),
      opener(0) {}

oLockFile::~oLockFile() { close(); }

void oLockFile::open(const d_String &dir, bool alone) {
    if (descriptor >= 0) return;
    path = dir + FILE_NAME;
    // The last process to close removes the file: one that opened it just
    // before locks a file no longer in the folder, sees so and opens again.
    do {
        if (descriptor >= 0) ::close(descriptor);
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // A database in a folder this user may only read is still read.
        if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) raiseSystemError(errno);
        descriptor = fd;
        if (!takeOpen(alone)) {
            int reason = errno;
            close();
            long kind = reason == EAGAIN || reason == EACCES ? d_Error_FileLocked : d_Error_FileUnknown;
            d_Error::raise(kind, " <", path, ">", alone ? ": another process has the database open." : ".");
        }
    } while (!stillNamed());
    opener = ::getpid();
    if (holds != 0) takeShared();
}

bool oLockFile::stillNamed() const { return oFile::pathLeadsTo(path.c_str(), descriptor); }

void oLockFile::close(const std::function<void()> &lastOut) {
    if (descriptor < 0) return;
    // A process that has the database open holds OPEN: when no other does,
    // the file goes, so that a database at rest holds only its own files.
    // A child process that inherited the descriptor shares its locks with
    // the parent: it must not take the file from under it.
    if (opener == ::getpid() && setLock(OPEN, F_WRLCK) && stillNamed()) {
        if (lastOut) lastOut();
        ::unlink(path.c_str());
    }
    ::close(descriptor);  // every lock goes with the descriptor
    descriptor = -1;
    writing = false;
    exclusive = false;
    recovering = false;
    seenValid = false;
}

void oLockFile::shareOpen() {
    if (descriptor >= 0) setLock(OPEN, F_RDLCK);
}

bool oLockFile::setLock(long at, short type) {
    struct flock range = byteAt(at, type);
    return ::fcntl(descriptor, F_OFD_SETLK, &range) == 0;
}

void oLockFile::unlock(long at) { setLock(at, F_UNLCK); }

// A process closing holds OPEN exclusively for a moment, to see whether it
// is the last one: a shared open waits that out. Held longer, it is another
// process's exclusive open, which fails the open.
bool oLockFile::takeOpen(bool alone) {
    if (alone) return setLock(OPEN, F_WRLCK);
    try {
        return waitLock(OPEN, F_RDLCK, std::min(busyTimeout, CLOSING_WAIT_MS));
    } catch (d_Error *) {
        close();
        throw;
    }
}

bool oLockFile::waitLock(long at, short type) { return waitLock(at, type, busyTimeout); }

bool oLockFile::waitLock(long at, short type, unsigned long milliseconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (unsigned attempt = 0;; ++attempt) {
        if (setLock(at, type)) return true;
        if (!heldElsewhere(errno)) raiseSystemError(errno);
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pause(attempt);
    }
}

void oLockFile::raiseSystemError(int reason) const {
    d_Error::raise(d_Error_FileUnknown, " <", path, ">: ", std::strerror(reason), ".");
}

void oLockFile::raiseBusy(const char *waiting) const {
    d_Error::raise(d_Error_DatabaseLocked, " <", path, ">: ", waiting, " for ", busyTimeout,
                   " ms (the busy timeout).");
}

// A reader passes PENDING shared for a moment, so that it waits while a
// writer waits for the readers already in, rather than keep it out.
void oLockFile::takeShared() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeout);
    for (unsigned attempt = 0;; ++attempt) {
        if (setLock(PENDING, F_RDLCK)) {
            bool taken = setLock(SHARED, F_RDLCK);
            unlock(PENDING);
            if (taken) return;
        }
        if (!heldElsewhere(errno)) raiseSystemError(errno);
        if (std::chrono::steady_clock::now() >= deadline) raiseBusy("a writer kept the database");
        pause(attempt);
    }
}

bool oLockFile::hold() {
    if (holds++ != 0 || descriptor < 0) return false;
    try {
        takeShared();
    } catch (d_Error *) {
        --holds;
        throw;
    }
    return true;
}

void oLockFile::release() {
    if (holds == 0 || --holds != 0 || descriptor < 0 || writing) return;
    unlock(SHARED);
}

std::uint64_t oLockFile::readCounter() const {
    char bytes[FILE_SIZE];
    ssize_t got = ::pread(descriptor, bytes, FILE_SIZE, 0);
    if (got < static_cast<ssize_t>(FILE_SIZE)) return 0;
    return oLittleEndian::get64(bytes + COUNTER_AT);
}

void oLockFile::writeCounter(std::uint64_t value) {
    char bytes[FILE_SIZE];
    std::memcpy(bytes, MAGIC, sizeof MAGIC);
    oLittleEndian::put64(bytes + COUNTER_AT, value);
    if (::pwrite(descriptor, bytes, FILE_SIZE, 0) != static_cast<ssize_t>(FILE_SIZE)) raiseSystemError(errno);
    seen = value;
    seenValid = true;
}

bool oLockFile::changedElsewhere() {
    if (descriptor < 0) return false;
    std::uint64_t now = readCounter();
    bool changed = !seenValid || now != seen;
    seen = now;
    seenValid = true;
    return changed;
}

void oLockFile::noteChange() {
    if (descriptor >= 0) writeCounter(readCounter() + 1);
}

bool oLockFile::tryReserve() {
    if (descriptor < 0 || writing) return writing;
    if (!setLock(RESERVED, F_WRLCK)) return false;
    writing = true;
    ++holds;
    return true;
}

bool oLockFile::tryRecover() {
    if (descriptor < 0 || writing || !setLock(RECOVERING, F_WRLCK)) return false;
    recovering = true;
    if (tryReserve()) return true;
    unlock(RECOVERING);
    recovering = false;
    return false;
}

bool oLockFile::waitForRecovery() {
    if (descriptor < 0 || !setLockFails(RECOVERING)) return false;
    unlock(SHARED);
    bool done = waitLock(RECOVERING, F_RDLCK);
    if (done) unlock(RECOVERING);
    takeShared();
    if (!done) raiseBusy("another process kept playing a journal back");
    return true;
}

bool oLockFile::setLockFails(long at) {
    if (setLock(at, F_RDLCK)) {
        unlock(at);
        return false;
    }
    return true;
}

bool oLockFile::reserve() {
    if (descriptor < 0 || writing) return false;
    bool fresh = hold();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeout);
    for (unsigned attempt = 0; !setLock(RESERVED, F_WRLCK); ++attempt) {
        if (!heldElsewhere(errno)) {
            int reason = errno;
            release();
            raiseSystemError(reason);
        }
        // A writer waiting for readers waits for this process too: waiting
        // for it in turn would only end at both timeouts.
        bool pending = !setLock(PENDING, F_RDLCK);
        if (!pending) unlock(PENDING);
        if (pending || std::chrono::steady_clock::now() >= deadline) {
            release();
            raiseBusy(pending ? "another process is committing" : "another process kept writing");
        }
        pause(attempt);
    }
    writing = true;
    return fresh;
}

void oLockFile::lockExclusive() {
    if (descriptor < 0 || exclusive) return;
    if (!waitLock(PENDING, F_WRLCK)) raiseBusy("readers kept the database");
    if (!waitLock(SHARED, F_WRLCK)) {
        unlock(PENDING);
        raiseBusy("readers kept the database");
    }
    exclusive = true;
    // Before any file changes: a reader that finds the counter moved looks
    // for the journal of a writer that stopped half way.
    noteChange();
}

void oLockFile::endExclusive() {
    if (descriptor < 0 || !exclusive) return;
    setLock(SHARED, F_RDLCK);
    unlock(PENDING);
    exclusive = false;
}

void oLockFile::endWrite() {
    if (descriptor < 0 || !writing) return;
    endExclusive();
    unlock(RESERVED);
    writing = false;
    if (recovering) {
        unlock(RECOVERING);
        recovering = false;
    }
    release();
}

bool oLockFile::writerElsewhere() const {
    if (descriptor < 0 || writing) return false;
    struct flock range = byteAt(RESERVED, F_WRLCK);
    if (::fcntl(descriptor, F_OFD_GETLK, &range) != 0) return false;
    return range.l_type != F_UNLCK;
}
