/*
 * Reads a whole segment file into memory and checks its header against its size, keeping the first
 * problem found as text instead of throwing. Entry sizes and suffixes for each kind come from the
 * storage segment classes. A process-wide check, set by the open database, lets the header test
 * drop growth that a concurrent writer has appended ahead of its commit.
 */
#include "SegmentFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "FileUtility.h"
#include "core/oFileDescriptor.h"
#include "core/oLittleEndian.h"
#include "storage/oDataSeg.h"
#include "storage/oRefSeg.h"

unsigned long SegmentFile::unitOf(Kind kind) {
    switch (kind) {
        case REFERENCES: return oRefSeg::ENTRY_SIZE;
        case GHOSTS: return oRefSeg::GHOST_SIZE;
        case HOLES: return oDataSeg::HOLE_SIZE;
        case RECORDS: break;
    }
    // Records are measured in bytes, so their unit is 1.
    return 1;
}

const char *SegmentFile::extensionOf(Kind kind) {
    switch (kind) {
        case REFERENCES: return oRefSeg::ENTRY_SUFFIX;
        case GHOSTS: return oRefSeg::GHOST_SUFFIX;
        case HOLES: return oDataSeg::HOLE_SUFFIX;
        case RECORDS: break;
    }
    return oDataSeg::RECORD_SUFFIX;
}

void SegmentFile::load(const std::string &path, Kind kind) {
    filePath = path;
    fileKind = kind;
    bytes.clear();
    trouble.clear();
    // State from an earlier load is cleared first, so a failed load leaves no old bytes behind.
    present = false;
    oFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // A missing file is told apart from other open errors; present stays false for both.
        trouble = errno == ENOENT ? "the file is missing" : std::string("cannot be read: ") + std::strerror(errno);
        return;
    }
    present = true;
    std::string error;
    if (!FileUtility::readWhole(fd.get(), bytes, error)) {
        trouble = "cannot be read: " + error;
        return;
    }
    checkHeader();
}

namespace {
std::function<bool()> growthAheadCheck;
}  // namespace

void SegmentFile::setGrowthAheadCheck(std::function<bool()> check) { growthAheadCheck = std::move(check); }

void SegmentFile::checkHeader() {
    const unsigned long headerSize = oSegment::HEADER_SIZE;
    if (bytes.size() < headerSize) {
        trouble = "the file has " + std::to_string(bytes.size()) + " bytes, fewer than its " +
                  std::to_string(headerSize) + "-byte header";
        return;
    }
    unsigned long long capacity = headerWord(oSegment::CAPACITY);
    unsigned long long usedBytes = headerWord(oSegment::USED);
    // Asked after the file was read: a writer whose growth was read cannot
    // have committed since, while the tool holds its snapshot.
    if (capacity + headerSize < bytes.size() && growthAheadCheck && growthAheadCheck()) {
        bytes.resize(capacity + headerSize);
    }
    // Only the first failing test is kept, in this order: size against capacity, then used bytes
    // against capacity, then used bytes against the entry size.
    if (capacity + headerSize != bytes.size()) {
        trouble = "the header gives a capacity of " + std::to_string(capacity) + " bytes but the file holds " +
                  std::to_string(bytes.size() - headerSize) + " after its header";
    } else if (usedBytes > capacity) {
        trouble = "the header says " + std::to_string(usedBytes) + " bytes are used, more than the capacity of " +
                  std::to_string(capacity);
    } else if (usedBytes % unitOf(fileKind) != 0) {
        trouble = "the used length " + std::to_string(usedBytes) + " is not a multiple of the " +
                  std::to_string(unitOf(fileKind)) + "-byte entries";
    }
}

std::uint32_t SegmentFile::headerWord(oSegment::words at) const {
    // A header too short to read gives 0 rather than a read past the bytes.
    if (bytes.size() < oSegment::HEADER_SIZE) return 0;
    return oLittleEndian::get32(bytes.data() + at);
}

std::uint32_t SegmentFile::word(unsigned long pos) const { return oLittleEndian::get32(at(pos)); }
