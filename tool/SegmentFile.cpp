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
        case REFERENCES: return 20;
        case GHOSTS: return 4;
        case HOLES: return 8;
        case RECORDS: break;
    }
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
    present = false;
    oFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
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
    if (bytes.size() < HEADER_SIZE) {
        trouble = "the file has " + std::to_string(bytes.size()) + " bytes, fewer than its 16-byte header";
        return;
    }
    unsigned long long capacity = headerWord(0);
    unsigned long long usedBytes = headerWord(4);
    // Asked after the file was read: a writer whose growth was read cannot
    // have committed since, while the tool holds its snapshot.
    if (capacity + HEADER_SIZE < bytes.size() && growthAheadCheck && growthAheadCheck()) {
        bytes.resize(capacity + HEADER_SIZE);
    }
    if (capacity + HEADER_SIZE != bytes.size()) {
        trouble = "the header gives a capacity of " + std::to_string(capacity) + " bytes but the file holds " +
                  std::to_string(bytes.size() - HEADER_SIZE) + " after its header";
    } else if (usedBytes > capacity) {
        trouble = "the header says " + std::to_string(usedBytes) + " bytes are used, more than the capacity of " +
                  std::to_string(capacity);
    } else if (usedBytes % unitOf(fileKind) != 0) {
        trouble = "the used length " + std::to_string(usedBytes) + " is not a multiple of the " +
                  std::to_string(unitOf(fileKind)) + "-byte entries";
    }
}

std::uint32_t SegmentFile::headerWord(unsigned long offset) const {
    if (bytes.size() < HEADER_SIZE) return 0;
    return oLittleEndian::get32(bytes.data() + offset);
}

std::uint32_t SegmentFile::word(unsigned long pos) const { return oLittleEndian::get32(at(pos)); }
