#include "storage/oJournal.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "core/d_Error.h"
#include "core/oFaultInjection.h"
#include "core/oLittleEndian.h"

const char *const oJournal::FILE_NAME = "System.journal";
const unsigned long oJournal::HEADER_SIZE;
const unsigned long oJournal::RECORD_HEADER_SIZE;

namespace {
const char MAGIC[8] = {'T', 'L', 'V', 'J', 'R', 'N', 'L', '1'};
const std::uint32_t VERSION = 1;
const std::uint32_t FILE_RECORD = 1;
const std::uint32_t RANGE_RECORD = 2;
// Range records are written out whenever this much is waiting.
const std::size_t FLUSH_AT = 1u << 20;

std::atomic<int> syncMode{oJournal::SYNC_FULL};

std::uint32_t crcTableEntry(std::uint32_t value) {
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
    return value;
}

struct CrcTable {
    std::uint32_t entries[256];
    CrcTable() {
        for (std::uint32_t i = 0; i < 256; ++i) entries[i] = crcTableEntry(i);
    }
};

std::uint32_t crcUpdate(std::uint32_t crc, const char *bytes, std::size_t length) {
    static const CrcTable table;
    for (std::size_t i = 0; i < length; ++i) {
        crc = table.entries[(crc ^ static_cast<unsigned char>(bytes[i])) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

std::uint32_t recordChecksum(std::uint32_t salt, const char *header, const char *payload, std::uint32_t length) {
    char saltBytes[4];
    oLittleEndian::put32(saltBytes, salt);
    std::uint32_t crc = crcUpdate(0xFFFFFFFFu, saltBytes, 4);
    crc = crcUpdate(crc, header, oJournal::RECORD_HEADER_SIZE);
    return crcUpdate(crc, payload, length) ^ 0xFFFFFFFFu;
}

std::uint32_t newSalt() {
    static std::atomic<std::uint32_t> counter{0};
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(now) ^ (static_cast<std::uint32_t>(getpid()) << 16) ^ (++counter * 0x9E3779B9u);
}

bool injectedFailure(oFaultInjection::points point) {
    if (!oFaultInjection::fails(point)) return false;
    errno = EIO;
    return true;
}

// Makes the directory's entries (a journal created or removed) durable.
void syncDirectory(const d_String &dir) {
    int descriptor = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;  // nothing to sync where the directory cannot be read
    bool failed = injectedFailure(oFaultInjection::FLUSH) || fsync(descriptor) != 0;
    int reason = errno;
    ::close(descriptor);
    if (!failed) return;
    errno = reason;
    d_Error::raise(d_Error_FileUnknown, " (sync of the directory <", dir, ">).");
}

bool exists(const d_String &path) { return access(path.c_str(), F_OK) == 0; }

// Reads one journal and puts back what its valid records saved.
class Playback {
public:
    Playback(const d_String &dir, const d_String &journalPath) : dir(dir) {
        journal.open(journalPath.c_str(), oFile::READ_WRITE, oFile::NO_MODE);
        journal.getSize(size);
    }

    // Clears the journal's header and syncs it: played back, it has done its work.
    void clear() {
        char cleared[oJournal::HEADER_SIZE] = {};
        journal.writeDisk(0, oJournal::HEADER_SIZE, cleared);
        journal.syncDisk();
    }

    void run(bool durable) {
        if (!readHeader()) return;
        while (readRecord()) {
        }
        for (Target &target : targets) {
            if (target.file == nullptr) continue;
            target.file->setSize(target.originalSize);
            if (durable) target.file->syncDisk();
        }
    }

private:
    struct Target {
        std::unique_ptr<oFile> file;
        unsigned long originalSize;
    };

    bool readHeader() {
        if (size < oJournal::HEADER_SIZE) return false;
        char header[oJournal::HEADER_SIZE];
        journal.readDisk(0, oJournal::HEADER_SIZE, header);
        if (std::memcmp(header, MAGIC, sizeof MAGIC) != 0 || oLittleEndian::get32(header + 8) != VERSION)
            return false;
        salt = oLittleEndian::get32(header + 12);
        at = oJournal::HEADER_SIZE;
        return true;
    }

    bool readRecord() {
        if (size - at < oJournal::RECORD_HEADER_SIZE + 4) return false;
        char header[oJournal::RECORD_HEADER_SIZE];
        journal.readDisk(at, oJournal::RECORD_HEADER_SIZE, header);
        std::uint32_t kind = oLittleEndian::get32(header), index = oLittleEndian::get32(header + 4);
        std::uint32_t a = oLittleEndian::get32(header + 8), length = oLittleEndian::get32(header + 12);
        if (length > size - at - oJournal::RECORD_HEADER_SIZE - 4) return false;
        std::vector<char> payload(length + 4);
        journal.readDisk(at + oJournal::RECORD_HEADER_SIZE, length + 4, payload.data());
        if (recordChecksum(salt, header, payload.data(), length) != oLittleEndian::get32(payload.data() + length)) {
            return false;
        }
        if (kind == FILE_RECORD) {
            if (index != targets.size()) return false;
            addTarget(a, std::string(payload.data(), length));
        } else if (kind == RANGE_RECORD && index < targets.size()) {
            if (targets[index].file != nullptr) targets[index].file->writeDisk(a, length, payload.data());
        } else {
            return false;
        }
        at += oJournal::RECORD_HEADER_SIZE + length + 4;
        return true;
    }

    void addTarget(std::uint32_t originalSize, const std::string &name) {
        d_String path = name.find('/') == std::string::npos ? dir + name.c_str() : d_String(name.c_str());
        std::unique_ptr<oFile> file;
        // A file that is gone has nothing left to restore.
        if (exists(path)) {
            file.reset(new oFile());
            file->open(path.c_str(), oFile::READ_WRITE, oFile::NO_MODE);
        }
        targets.push_back(Target{std::move(file), originalSize});
    }

    d_String dir;
    oFile journal;
    unsigned long size = 0;
    unsigned long at = 0;
    std::uint32_t salt = 0;
    std::vector<Target> targets;
};
}  // namespace

oJournal::oJournal() : opened(false), unit(false), prepared(false), directorySynced(false), journalEnd(0), salt(0) {}

oJournal::~oJournal() {
    if (!unit) return;
    try {
        rollback();
    } catch (d_Error *error) {
        delete error;
    }
}

void oJournal::open(const d_String &directory) {
    dir = directory;
    opened = true;
}

d_String oJournal::path() const { return dir + FILE_NAME; }

bool oJournal::syncing() { return syncMode.load() == SYNC_FULL; }

void oJournal::setSyncMode(syncModes mode) { syncMode.store(mode); }

oJournal::syncModes oJournal::getSyncMode() { return static_cast<syncModes>(syncMode.load()); }

void oJournal::begin() {
    if (!opened || unit) return;
    unit = true;
    prepared = false;
    files.clear();
    pending.clear();
}

void oJournal::join(oFile &file) {
    if (!unit) return;
    file.hold();
    if (!file.isHeld()) return;
    files.push_back(Joined{&file, file.heldSize(), false});
}

d_String oJournal::nameOf(const oFile &file) const {
    const char *name = file.getPath();
    std::size_t prefix = std::strlen(dir.c_str());
    if (std::strncmp(name, dir.c_str(), prefix) == 0 && std::strchr(name + prefix, '/') == nullptr) {
        return d_String(name + prefix);
    }
    return d_String(name);
}

void oJournal::createFile() {
    if (journalFile.isOpen()) return;
    journalFile.create(path().c_str(), oFile::READ_WRITE);
    directorySynced = false;
    salt = newSalt();
    writeHeader();
    journalEnd = HEADER_SIZE;
}

void oJournal::writeHeader() {
    char header[HEADER_SIZE] = {};
    std::memcpy(header, MAGIC, sizeof MAGIC);
    oLittleEndian::put32(header + 8, VERSION);
    oLittleEndian::put32(header + 12, salt);
    oLittleEndian::put32(header + 16, static_cast<std::uint32_t>(sysconf(_SC_PAGESIZE)));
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
}

void oJournal::writeFileRecords() {
    createFile();
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].recorded) continue;
        d_String name = nameOf(*files[i].file);
        appendRecord(FILE_RECORD, i, files[i].originalSize, name.c_str(), std::strlen(name.c_str()));
        files[i].recorded = true;
    }
}

// Writes what waits; the first flush that syncs a new journal also syncs the
// directory, so that the journal is found after a power loss.
void oJournal::flush() {
    if (!pending.empty()) {
        journalFile.writeDisk(journalEnd, static_cast<unsigned long>(pending.size()), pending.data());
        journalEnd += static_cast<unsigned long>(pending.size());
        pending.clear();
    }
    if (!syncing()) return;
    journalFile.syncDisk();
    if (directorySynced) return;
    syncDirectory(dir);
    directorySynced = true;
}

void oJournal::beforeGrowth(oFile &file) {
    for (const Joined &joined : files) {
        if (joined.file == &file && joined.recorded) return;
    }
    writeFileRecords();
    flush();
}

void oJournal::prepare() {
    if (!unit || files.empty()) return;
    // Pages appended past a file's original end hold nothing to save: they
    // may reach the disk now, while the journal is written and synced.
    for (Joined &joined : files) {
        joined.file->trimGrowthAhead();
        if (syncing()) joined.file->startWriteOut();
    }
    writeFileRecords();
    std::vector<char> original;
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (const auto &run : files[i].file->changedRuns(files[i].originalSize)) {
            original.resize(run.second);
            files[i].file->readDisk(run.first, run.second, original.data());
            appendRecord(RANGE_RECORD, i, run.first, original.data(), run.second);
            if (pending.size() >= FLUSH_AT) {
                journalFile.writeDisk(journalEnd, static_cast<unsigned long>(pending.size()), pending.data());
                journalEnd += static_cast<unsigned long>(pending.size());
                pending.clear();
            }
        }
    }
    flush();
    prepared = true;
}

// Every file is written back before any is waited for, so that their
// writes overlap; all are on disk before finish() clears the journal.
void oJournal::apply() {
    if (!unit) return;
    for (Joined &joined : files) joined.file->writeBack(false);
    if (!syncing()) return;
    for (Joined &joined : files) joined.file->startWriteOut();
    for (Joined &joined : files) joined.file->syncDisk();
}

// Clearing the header is the commit point: a journal without one plays
// nothing back. Removing the file after it is tidying only.
void oJournal::invalidate() {
    if (!journalFile.isOpen()) return;
    char cleared[HEADER_SIZE] = {};
    journalFile.writeDisk(0, HEADER_SIZE, cleared);
    if (syncing()) journalFile.syncDisk();
}

void oJournal::removeFile() {
    if (!journalFile.isOpen()) return;
    journalFile.close();
    unlink(path().c_str());  // a cleared journal left behind is discarded at the next open
}

void oJournal::finish() {
    if (!unit) return;
    invalidate();
    removeFile();
    endUnit();
}

void oJournal::endUnit() {
    unit = false;
    prepared = false;
    files.clear();
    pending.clear();
}

// Held files drop their private pages and their growth. Once the journal is
// complete some files may have been written: the journal then puts them back.
// When that fails the journal stays, for the next open to play back.
void oJournal::rollback() {
    if (!unit) return;
    d_Error::Owned first;
    for (Joined &joined : files) {
        try {
            joined.file->drop();
        } catch (d_Error *error) {
            if (!first)
                first.reset(error);
            else
                delete error;
        }
    }
    try {
        if (prepared) {
            pending.clear();
            writeHeader();  // a failed commit point may have cleared it
            Playback(dir, path()).run(syncing());
        } else if (syncing()) {
            for (Joined &joined : files) joined.file->syncDisk();
        }
        if (!first) {
            invalidate();
            removeFile();
        }
    } catch (d_Error *error) {
        if (!first)
            first.reset(error);
        else
            delete error;
    }
    journalFile.close();
    endUnit();
    if (first) throw first.release();
}

bool oJournal::recover(const d_String &dir) {
    d_String journalPath = dir + FILE_NAME;
    if (!exists(journalPath)) return false;
    {
        Playback playback(dir, journalPath);
        playback.run(true);
        playback.clear();
    }
    unlink(journalPath.c_str());  // cleared already: one left behind is harmless
    return true;
}
