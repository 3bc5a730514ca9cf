#include "storage/oJournal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "core/d_Error.h"
#include "core/oCrc32.h"
#include "core/oFaultInjection.h"
#include "core/oLittleEndian.h"
#include "storage/oSuperJournal.h"

const char *const oJournal::FILE_NAME = "System.journal";
const unsigned long oJournal::HEADER_SIZE;
const unsigned long oJournal::RECORD_HEADER_SIZE;

namespace {
const char MAGIC[8] = {'T', 'L', 'V', 'J', 'R', 'N', 'L', '1'};
const std::uint32_t VERSION = 2;
const std::uint32_t FILE_RECORD = 1;
const std::uint32_t RANGE_RECORD = 2;
const std::uint32_t SIZE_RECORD = 3;
const std::uint32_t SUPER_RECORD = 4;
// Range records are written out whenever this much is waiting.
const std::size_t FLUSH_AT = 1u << 20;

std::atomic<int> syncMode{oJournal::SYNC_FULL};

std::uint32_t recordChecksum(std::uint32_t salt, const char *header, const char *payload, std::uint32_t length) {
    char saltBytes[4];
    oLittleEndian::put32(saltBytes, salt);
    std::uint32_t crc = oCrc32::update(oCrc32::START, saltBytes, 4);
    crc = oCrc32::update(crc, header, oJournal::RECORD_HEADER_SIZE);
    return oCrc32::update(crc, payload, length) ^ oCrc32::FINISH;
}

bool injectedFailure(oFaultInjection::points point) {
    if (!oFaultInjection::fails(point)) return false;
    errno = EIO;
    return true;
}

bool exists(const d_String &path) { return access(path.c_str(), F_OK) == 0; }

// The fingerprint a file record keeps of the file's first bytes (at most a
// page), which a unit changes only once its journal is complete.
std::uint32_t headFingerprint(const char *bytes, unsigned long size, unsigned long page) {
    return oCrc32::of(bytes, std::min(size, page));
}

// A range record's payload: its original bytes, then one checksum per page
// of the bytes the unit leaves there. Its length gives both.
unsigned long originalLength(unsigned long payload, unsigned long page) {
    return payload - 4 * ((payload + page + 3) / (page + 4));
}

unsigned long pagesIn(unsigned long length, unsigned long page) { return (length + page - 1) / page; }

// Reads one journal, checks it whole against the files it names, and puts
// back what it saved. Nothing is changed until every record has been read
// and every file found as the journal's unit can have left it.
class Playback {
public:
    Playback(const d_String &dir, const d_String &journalPath) : dir(dir), journalPath(journalPath) {
        journal.open(journalPath.c_str(), oFile::READ_WRITE, oFile::NO_MODE);
        journal.getSize(size);
    }

    // True when the journal holds no unit: empty, or its header cleared at
    // a commit point. Anything else that is not a whole journal is refused.
    bool discardable() {
        if (size < oJournal::HEADER_SIZE) {
            std::vector<char> bytes(size);
            journal.readDisk(0, size, bytes.data());
            if (allZero(bytes.data(), size)) return true;
            refuse("it is shorter than its header");
        }
        char header[oJournal::HEADER_SIZE];
        journal.readDisk(0, oJournal::HEADER_SIZE, header);
        if (allZero(header, oJournal::HEADER_SIZE)) return true;
        if (std::memcmp(header, MAGIC, sizeof MAGIC) != 0) refuse("its header is damaged");
        if (oLittleEndian::get32(header + 8) != VERSION) refuse("it was written by another version");
        salt = oLittleEndian::get32(header + 12);
        page = oLittleEndian::get32(header + 16);
        expectedRecords = oLittleEndian::get32(header + 20);
        if (page == 0 || page % 512 != 0) refuse("its header is damaged");
        return false;
    }

    // Reads every record, then checks them against the files: raises,
    // having changed nothing, when the journal is not whole or the files are
    // not in a state its unit can have left.
    void load() { readRecords(); }

    void verify() {
        if (expectedRecords == 0) {
            verifyUnprepared();
        } else {
            if (records != expectedRecords || at != size) refuse("it is cut short or damaged");
            verifyPrepared();
        }
    }

    // A complete journal that names a super-journal no longer holding its
    // unit was left behind after the commit point: it has nothing to undo.
    bool committedElsewhere() const {
        return expectedRecords != 0 && !superPath.empty() &&
               !oSuperJournal::holdsUnit(superPath, superId, journalPath);
    }
    const d_String &namedSuper() const { return superPath; }

    // Puts the files back. A journal whose unit never completed its journal
    // (written before the unit wrote any file in place) only sets sizes.
    void play(bool durable) {
        if (expectedRecords != 0) {
            for (const Range &range : ranges) {
                Target &target = targets[range.file];
                if (!target.file) continue;
                std::vector<char> original(range.length);
                journal.readDisk(range.payload, range.length, original.data());
                target.file->writeDisk(range.position, range.length, original.data());
            }
        }
        for (Target &target : targets) {
            if (!target.file) continue;
            target.file->setSize(target.originalSize);
            if (durable) target.file->syncDisk();
        }
    }

    // Clears the journal's header and syncs it: played back, it has done its work.
    void clear() {
        char cleared[oJournal::HEADER_SIZE] = {};
        journal.writeDisk(0, oJournal::HEADER_SIZE, cleared);
        journal.syncDisk();
    }

private:
    struct Target {
        std::unique_ptr<oFile> file;
        unsigned long originalSize;
        std::uint32_t head;
        bool sized;  // newSize is known
        unsigned long newSize;
    };
    struct Range {
        std::uint32_t file;
        unsigned long position;
        unsigned long length;   // of the original bytes
        unsigned long payload;  // where they lie in the journal
    };

    static bool allZero(const char *bytes, unsigned long length) {
        for (unsigned long i = 0; i < length; ++i)
            if (bytes[i] != 0) return false;
        return true;
    }

    [[noreturn]] void refuse(const char *why) const {
        d_Error::raise(d_Error_FileUnknown, " <", journalPath,
                       ">: the rollback journal was refused and kept, nothing was played back: ", why,
                       ". If the database's files are as they should be (the journal was brought in from elsewhere),"
                       " move the journal away and open the database again; otherwise restore the files it was"
                       " written with.");
    }

    void readRecords() {
        at = oJournal::HEADER_SIZE;
        while (readRecord()) ++records;
    }

    bool readRecord() {
        if (size - at < oJournal::RECORD_HEADER_SIZE + 4) return false;
        char header[oJournal::RECORD_HEADER_SIZE];
        journal.readDisk(at, oJournal::RECORD_HEADER_SIZE, header);
        std::uint32_t kind = oLittleEndian::get32(header), index = oLittleEndian::get32(header + 4);
        std::uint32_t a = oLittleEndian::get32(header + 8), length = oLittleEndian::get32(header + 12);
        if (length > size - at - oJournal::RECORD_HEADER_SIZE - 4) return false;
        unsigned long payload = at + oJournal::RECORD_HEADER_SIZE;
        std::vector<char> bytes(length + 4);
        journal.readDisk(payload, length + 4, bytes.data());
        if (recordChecksum(salt, header, bytes.data(), length) != oLittleEndian::get32(bytes.data() + length)) {
            return false;
        }
        if (kind == FILE_RECORD) {
            if (index != targets.size() || length < 4) return false;
            addTarget(a, oLittleEndian::get32(bytes.data()), std::string(bytes.data() + 4, length - 4));
        } else if (kind == SIZE_RECORD && index < targets.size() && length == 0) {
            targets[index].sized = true;
            targets[index].newSize = a;
        } else if (kind == SUPER_RECORD && index == 0 && length > 0 && superPath.empty()) {
            superPath = d_String(std::string(bytes.data(), length).c_str());
            superId = a;
        } else if (kind == RANGE_RECORD && index < targets.size()) {
            ranges.push_back(Range{index, a, originalLength(length, page), payload});
        } else {
            return false;
        }
        at += oJournal::RECORD_HEADER_SIZE + length + 4;
        return true;
    }

    void addTarget(std::uint32_t originalSize, std::uint32_t head, const std::string &name) {
        d_String path = name.find('/') == std::string::npos ? dir + name.c_str() : d_String(name.c_str());
        std::unique_ptr<oFile> file;
        // A file that is gone has nothing left to restore.
        if (exists(path)) {
            file.reset(new oFile());
            file->open(path.c_str(), oFile::READ_WRITE, oFile::NO_MODE);
        }
        targets.push_back(Target{std::move(file), originalSize, head, false, 0});
    }

    static unsigned long sizeOf(const oFile &file) {
        unsigned long size;
        file.getSize(size);
        return size;
    }

    // Before the journal was complete no file was written in place: each is
    // at least as long as it was, and begins with the bytes it had.
    void verifyUnprepared() {
        for (const Target &target : targets) {
            if (!target.file) continue;
            unsigned long current = sizeOf(*target.file);
            if (current < target.originalSize) refuse("a file it names is shorter than the journal allows");
            unsigned long headLength = std::min<unsigned long>(target.originalSize, page);
            std::vector<char> head(headLength);
            target.file->readDisk(0, headLength, head.data());
            if (headFingerprint(head.data(), headLength, page) != target.head)
                refuse("it was not written for these files (another database, or an earlier state)");
        }
    }

    // After it, every saved page holds the bytes saved or those the unit
    // wrote, and no file is shorter than both its sizes.
    void verifyPrepared() {
        for (const Target &target : targets) {
            if (!target.file) continue;
            if (!target.sized) refuse("it is cut short or damaged");
            if (sizeOf(*target.file) < std::min(target.originalSize, target.newSize))
                refuse("a file it names is shorter than the journal allows");
        }
        for (const Range &range : ranges) {
            const Target &target = targets[range.file];
            if (target.file && !rangeMatches(range, target))
                refuse("it was not written for these files (another database, or an earlier state)");
        }
    }

    bool rangeMatches(const Range &range, const Target &target) {
        unsigned long pages = pagesIn(range.length, page);
        std::vector<char> saved(range.length + 4 * pages);
        journal.readDisk(range.payload, static_cast<unsigned long>(saved.size()), saved.data());
        unsigned long current = sizeOf(*target.file);
        std::vector<char> found(page);
        for (unsigned long i = 0; i < pages; ++i) {
            unsigned long from = range.position + i * page;
            unsigned long to = std::min(from + page, range.position + range.length);
            unsigned long foundLength = current > from ? std::min(to, current) - from : 0;
            target.file->readDisk(from, foundLength, found.data());
            bool original = std::memcmp(found.data(), saved.data() + i * page, foundLength) == 0;
            unsigned long writtenLength = target.newSize > from ? std::min(to, target.newSize) - from : 0;
            bool written =
                foundLength >= writtenLength &&
                oCrc32::of(found.data(), writtenLength) == oLittleEndian::get32(saved.data() + range.length + 4 * i);
            if (!original && !written) return false;
        }
        return true;
    }

    d_String dir;
    d_String journalPath;
    oFile journal;
    unsigned long size = 0;
    unsigned long at = 0;
    std::uint32_t salt = 0;
    unsigned long page = 0;
    unsigned long expectedRecords = 0;
    unsigned long records = 0;
    std::vector<Target> targets;
    std::vector<Range> ranges;
    d_String superPath;  // empty unless a super-journal holds the unit's commit point
    std::uint32_t superId = 0;
};
}  // namespace

oJournal::oJournal()
    : opened(false),
      step(IDLE),
      directorySynced(false),
      superCommits(false),
      headerWritten(false),
      journalEnd(0),
      salt(0),
      records(0) {}

oJournal::~oJournal() {
    if (step == IDLE) return;
    try {
        rollback();
    } catch (d_Error *error) {
        delete error;
    }
}

void oJournal::open(const d_String &directory) {
    dir = directory;
    journalPath = dir + FILE_NAME;
    opened = true;
}

const d_String &oJournal::path() const { return journalPath; }

bool oJournal::syncing() { return syncMode.load() == SYNC_FULL; }

void oJournal::setSyncMode(syncModes mode) { syncMode.store(mode); }

oJournal::syncModes oJournal::getSyncMode() { return static_cast<syncModes>(syncMode.load()); }

std::uint32_t oJournal::checksum(const char *bytes, std::size_t length) { return oCrc32::of(bytes, length); }

void oJournal::syncDirectory(const d_String &dir) {
    int descriptor = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;  // nothing to sync where the directory cannot be read
    bool failed = injectedFailure(oFaultInjection::FLUSH) || fsync(descriptor) != 0;
    int reason = errno;
    ::close(descriptor);
    if (!failed) return;
    errno = reason;
    d_Error::raise(d_Error_FileUnknown, " (sync of the directory <", dir, ">).");
}

std::uint32_t oJournal::freshSalt() {
    static std::atomic<std::uint32_t> counter{0};
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(now) ^ (static_cast<std::uint32_t>(getpid()) << 16) ^ (++counter * 0x9E3779B9u);
}

unsigned long oJournal::pageSize() { return static_cast<unsigned long>(sysconf(_SC_PAGESIZE)); }

namespace {
const char *stepName(oJournal::steps step) {
    switch (step) {
        case oJournal::IDLE: return "idle";
        case oJournal::COLLECTING: return "collecting changes";
        case oJournal::JOURNALED: return "journaled";
        case oJournal::APPLIED: return "applied";
        case oJournal::COMMITTED: return "committed";
        default: return "rolling back";
    }
}
}  // namespace

void oJournal::require(steps expected, const char *called) const {
    if (step == expected) return;
    d_Error::raise(d_Error_TransactionCommit, " (unit of change in <", dir, ">: ", called, " while ", stepName(step),
                   ", not ", stepName(expected), ").");
}

void oJournal::begin() {
    if (!opened) return;
    require(IDLE, "begin");
    files.clear();
    pending.clear();
    step = COLLECTING;
}

// The file's mapping still shows its bytes as they were: the fingerprint of
// its head is taken before its first change.
void oJournal::join(oFile &file) {
    if (step == IDLE) return;
    require(COLLECTING, "a file's first change");
    files.reserve(files.size() + 1);  // a held file the journal does not list would never be put back
    file.hold();
    if (!file.isHeld()) return;
    char *bytes = nullptr;
    file.getMapAddress(bytes);
    files.push_back(Joined{&file, file.heldSize(), headFingerprint(bytes, file.heldSize(), pageSize()), false});
}

d_String oJournal::nameOf(const oFile &file) const {
    const char *name = file.getPath();
    std::size_t prefix = std::strlen(dir.c_str());
    if (std::strncmp(name, dir.c_str(), prefix) == 0 && std::strchr(name + prefix, '/') == nullptr) {
        return d_String(name + prefix);
    }
    return d_String(name);
}

// The file kept from the last unit is written again while it is still the
// one at the journal's path: another process may have played back a unit a
// stopped process left in it, and removed it.
void oJournal::createFile() {
    if (headerWritten) return;
    if (journalFile.isOpen() && !journalFile.stillNamed()) journalFile.close();
    if (!journalFile.isOpen()) {
        journalFile.create(path().c_str(), oFile::READ_WRITE);
        directorySynced = false;
    }
    headerWritten = true;
    salt = freshSalt();
    records = 0;
    writeHeader(0);
    journalEnd = HEADER_SIZE;
}

void oJournal::writeHeader(unsigned long recordCount) {
    char header[HEADER_SIZE] = {};
    std::memcpy(header, MAGIC, sizeof MAGIC);
    oLittleEndian::put32(header + 8, VERSION);
    oLittleEndian::put32(header + 12, salt);
    oLittleEndian::putWord(header + 16, pageSize());
    oLittleEndian::putWord(header + 20, recordCount);
    journalFile.writeDisk(0, HEADER_SIZE, header);
}

void oJournal::appendRecord(std::uint32_t kind, unsigned long index, unsigned long long a, const char *bytes,
                            unsigned long length) {
    char header[RECORD_HEADER_SIZE];
    oLittleEndian::put32(header, kind);
    oLittleEndian::putWord(header + 4, index);
    oLittleEndian::putWord(header + 8, a);
    oLittleEndian::putWord(header + 12, length);
    char checksum[4];
    oLittleEndian::put32(checksum, recordChecksum(salt, header, bytes, oLittleEndian::get32(header + 12)));
    pending.insert(pending.end(), header, header + RECORD_HEADER_SIZE);
    pending.insert(pending.end(), bytes, bytes + length);
    pending.insert(pending.end(), checksum, checksum + 4);
    ++records;
}

void oJournal::writeFileRecords() {
    createFile();
    std::vector<char> payload;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].recorded) continue;
        d_String name = nameOf(*files[i].file);
        payload.assign(4, 0);
        oLittleEndian::put32(payload.data(), files[i].head);
        payload.insert(payload.end(), name.c_str(), name.c_str() + std::strlen(name.c_str()));
        appendRecord(FILE_RECORD, i, files[i].originalSize, payload.data(),
                     static_cast<unsigned long>(payload.size()));
        files[i].recorded = true;
    }
}

// A range's original bytes, read from the file, and the checksum of each of
// its pages as the unit leaves them (nothing past the file's new end), read
// from the mapping.
void oJournal::appendRange(std::size_t index, unsigned long position, unsigned long length) {
    oFile &file = *files[index].file;
    unsigned long page = pageSize();
    unsigned long pages = pagesIn(length, page);
    unsigned long newSize;
    char *mapped = nullptr;
    file.getMapAddress(mapped);
    newSize = file.mappedSize();
    rangePayload.resize(length + 4 * pages);
    file.readDisk(position, length, rangePayload.data());
    for (unsigned long i = 0; i < pages; ++i) {
        unsigned long from = position + i * page;
        unsigned long to = std::min(std::min(from + page, position + length), std::max(newSize, from));
        oLittleEndian::put32(rangePayload.data() + length + 4 * i, oCrc32::of(mapped + from, to - from));
    }
    appendRecord(RANGE_RECORD, index, position, rangePayload.data(), static_cast<unsigned long>(rangePayload.size()));
}

void oJournal::writePending() {
    if (pending.empty()) return;
    journalFile.writeDisk(journalEnd, static_cast<unsigned long>(pending.size()), pending.data());
    journalEnd += static_cast<unsigned long>(pending.size());
    pending.clear();
}

// Writes what waits; the first flush that syncs a new journal also syncs the
// directory, so that the journal is found after a power loss.
void oJournal::flush() {
    writePending();
    if (!syncing()) return;
    journalFile.syncDisk();
    if (directorySynced) return;
    syncDirectory(dir);
    directorySynced = true;
}

void oJournal::beforeGrowth(oFile &file) {
    require(COLLECTING, "a file's growth");
    for (const Joined &joined : files) {
        if (joined.file == &file && joined.recorded) return;
    }
    writeFileRecords();
    flush();
}

// The header's record count, written with the last records and synced with
// them, marks the journal complete: a journal that falls short of it is
// refused at recovery rather than half played back.
void oJournal::prepare(const oSuperJournal *super) {
    if (!opened) return;
    require(COLLECTING, "prepare");
    if (files.empty()) {
        step = JOURNALED;  // nothing changed: nothing to save
        return;
    }
    // Pages appended past a file's original end hold nothing to save: they
    // may reach the disk now, while the journal is written and synced.
    for (Joined &joined : files) {
        joined.file->trimGrowthAhead();
        if (syncing()) joined.file->startWriteOut();
    }
    writeFileRecords();
    if (super != nullptr) {
        const d_String &name = super->getPath();
        appendRecord(SUPER_RECORD, 0, super->getId(), name.c_str(),
                     static_cast<unsigned long>(std::strlen(name.c_str())));
        superCommits = true;
    }
    for (std::size_t i = 0; i < files.size(); ++i) appendRecord(SIZE_RECORD, i, files[i].file->mappedSize(), "", 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (const auto &run : files[i].file->changedRuns(files[i].originalSize)) {
            appendRange(i, run.first, run.second);
            if (pending.size() >= FLUSH_AT) writePending();
        }
    }
    writePending();
    writeHeader(records);
    flush();
    step = JOURNALED;
}

// Every file is written back before any is waited for, so that their
// writes overlap; all are on disk before finish() clears the journal.
void oJournal::apply() {
    if (!opened) return;
    require(JOURNALED, "apply");
    for (Joined &joined : files) joined.file->writeBack(false);
    if (syncing()) {
        for (Joined &joined : files) joined.file->startWriteOut();
        for (Joined &joined : files) joined.file->syncDisk();
    }
    step = APPLIED;
}

// Clearing the header is the commit point: a journal without one plays
// nothing back. Removing the file after it is tidying only.
void oJournal::invalidate() {
    if (!journalFile.isOpen()) return;
    char cleared[HEADER_SIZE] = {};
    journalFile.writeDisk(0, HEADER_SIZE, cleared);
    if (syncing()) journalFile.syncDisk();
}

// Past the commit point nothing may fail: the path was made when the journal
// was opened, and a failing close loses nothing, since the header is cleared.
void oJournal::removeFile() {
    if (!journalFile.isOpen()) return;
    try {
        journalFile.close();
    } catch (d_Error *error) {
        delete error;
    }
    unlink(journalPath.c_str());  // a cleared journal left behind is discarded at the next open
}

// With a super-journal the commit point is behind already: a journal that
// cannot be cleared is discarded at the next open, since it names a
// super-journal that no longer holds the unit.
void oJournal::finish() {
    if (!opened) return;
    require(APPLIED, "finish");
    if (!superCommits) {
        invalidate();
    } else {
        try {
            invalidate();
        } catch (d_Error *error) {
            delete error;
        }
    }
    step = COMMITTED;
    keepEmptied();
    endUnit();
}

// An empty journal holds no unit, like a cleared one: a stop before or
// after the cut leaves nothing to play back. Where the file cannot be cut,
// it goes, as nothing past the commit point may fail.
void oJournal::keepEmptied() {
    if (!journalFile.isOpen()) return;
    try {
        journalFile.setSize(0);
    } catch (d_Error *error) {
        delete error;
        removeFile();
    }
}

void oJournal::close() {
    opened = false;
    try {
        journalFile.close();
    } catch (d_Error *error) {
        delete error;  // only an empty journal was open
    }
}

namespace {
// The size of the file at `path`, -1 when there is none.
long long sizeAt(const d_String &path) {
    struct stat found;
    return ::stat(path.c_str(), &found) == 0 ? static_cast<long long>(found.st_size) : -1;
}
}  // namespace

void oJournal::removeIfEmpty(const d_String &path) {
    if (sizeAt(path) == 0) ::unlink(path.c_str());
}

bool oJournal::leftIn(const d_String &dir) { return sizeAt(dir + FILE_NAME) > 0; }

// Every file the unit held takes its changes as its own again.
void oJournal::endUnit() {
    for (Joined &joined : files) joined.file->leaveUnit();
    step = IDLE;
    headerWritten = false;
    superCommits = false;
    files.clear();
    pending.clear();
    rangePayload.clear();
}

// Held files drop their private pages and their growth. Once the journal is
// complete some files may have been written: the journal then puts them back.
// When that fails the journal stays, for the next open to play back.
void oJournal::rollback() {
    if (step == IDLE) return;
    if (step == COMMITTED) require(APPLIED, "rollback");  // past the commit point nothing goes back
    bool fromJournal = (step == JOURNALED || step == APPLIED) && !files.empty();
    step = ROLLING_BACK;
    d_Error::Owned first;
    auto keep = [&first](d_Error *error) {
        if (!first)
            first.reset(error);
        else
            delete error;
    };
    for (Joined &joined : files) {
        try {
            joined.file->drop();
        } catch (d_Error *error) {
            keep(error);
        }
    }
    try {
        rollbackFiles(fromJournal);
        if (!first) {
            invalidate();
            removeFile();
        }
    } catch (d_Error *error) {
        keep(error);
    }
    journalFile.close();
    endUnit();
    if (first) throw first.release();
}

// Files written back are put back from the journal; files only held have
// their old sizes back, made durable.
void oJournal::rollbackFiles(bool fromJournal) {
    if (fromJournal) {
        pending.clear();
        writeHeader(records);  // a failed commit point may have cleared it
        Playback playback(dir, path());
        playback.discardable();
        playback.load();
        playback.play(syncing());
    } else if (syncing()) {
        for (Joined &joined : files) joined.file->syncDisk();
    }
}

// A journal naming a super-journal that still holds the unit is played back
// like any other; the super-journal goes once no member journal needs it.
bool oJournal::recover(const d_String &dir) {
    d_String journalPath = dir + FILE_NAME;
    if (!exists(journalPath)) return false;
    d_String super;
    {
        Playback playback(dir, journalPath);
        if (!playback.discardable()) {
            playback.load();
            super = playback.namedSuper();
            if (!playback.committedElsewhere()) {
                playback.verify();
                playback.play(true);
            }
            playback.clear();
        }
    }
    unlink(journalPath.c_str());  // cleared or empty already: one left behind is harmless
    if (!super.empty()) oSuperJournal::tidy(super);
    return true;
}
