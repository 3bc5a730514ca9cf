/*
 * Records which member journals belong to one commit over several databases, so that a recovering
 * process can tell whether a member's journal may be played back. create writes the magic,
 * version, id, member count and checksum header, followed by one length-prefixed absolute path per
 * member, and keeps a copy of the header. commit zeroes that header, which read reports as cleared
 * and holdsUnit treats as "no unit". reinstate writes the kept copy back. tidy deletes the file
 * once no member journal it names still holds a unit.
 */
#include "storage/oSuperJournal.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/d_Error.h"
#include "core/oLittleEndian.h"
#include "storage/oJournal.h"

const char *const oSuperJournal::FILE_PREFIX = "System.super-";
const unsigned long oSuperJournal::HEADER_SIZE;

namespace {
const char MAGIC[8] = {'T', 'L', 'V', 'S', 'U', 'P', 'J', '1'};
const std::uint32_t VERSION = 1;

bool exists(const d_String &path) { return access(path.c_str(), F_OK) == 0; }

bool allZero(const std::vector<char> &bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The checksum covers the header's first 20 bytes and the member entries.
std::uint32_t checksumOf(const std::vector<char> &bytes) {
    std::vector<char> covered(bytes.begin(), bytes.begin() + 20);
    // The checksum word itself, at byte 20, is left out because it is written after the sum is
    // taken.
    covered.insert(covered.end(), bytes.begin() + oSuperJournal::HEADER_SIZE, bytes.end());
    return oJournal::checksum(covered.data(), covered.size());
}

// Whether the journal at `path` still holds a unit: there, with a header
// that is not cleared.
bool holdsAUnit(const d_String &path) {
    if (!exists(path)) return false;
    oFile journal;
    journal.open(path.c_str(), oFile::READ_ONLY, oFile::NO_MODE);
    unsigned long size = 0;
    journal.getSize(size);
    std::vector<char> header(oJournal::HEADER_SIZE, 0);
    // A journal shorter than its header is judged on the bytes it has; an empty file gives length
    // 0 and so holds no unit.
    unsigned long length = size < oJournal::HEADER_SIZE ? size : oJournal::HEADER_SIZE;
    journal.readDisk(0, length, header.data());
    return !allZero(header, length);
}
}  // namespace

oSuperJournal::oSuperJournal() : id(0) {}

// Closing only: the file stays on disk unless remove() ran.
oSuperJournal::~oSuperJournal() { keep(); }

d_String oSuperJournal::absolute(const d_String &path) {
    d_String dir, name;
    oFile::extractPath(path, dir, name);
    char resolved[PATH_MAX];
    // When the directory cannot be resolved the path is returned as given, so member names then
    // compare as written. For example, "db/a.journal" becomes the real directory of "db", then
    // "/a.journal".
    if (realpath(dir.empty() ? "." : dir.c_str(), resolved) == nullptr) return path;
    d_String made(resolved);
    return made + "/" + name;
}

void oSuperJournal::create(const std::vector<d_String> &memberJournals) {
    id = oJournal::freshSalt();
    char name[32];
    // The id is printed as eight hex digits, so id 0x1a2b gives the prefix followed by "00001a2b".
    std::snprintf(name, sizeof name, "%s%08x", FILE_PREFIX, static_cast<unsigned>(id));
    d_String dir, journalName;
    // The super-journal lies beside the first member's journal, and memberJournals must not be
    // empty.
    oFile::extractPath(absolute(memberJournals.front()), dir, journalName);
    path = dir + name;
    std::vector<char> bytes(HEADER_SIZE, 0);
    std::memcpy(bytes.data(), MAGIC, sizeof MAGIC);
    oLittleEndian::put32(bytes.data() + 8, VERSION);
    oLittleEndian::put32(bytes.data() + 12, id);
    oLittleEndian::putWord(bytes.data() + 16, memberJournals.size());
    for (const d_String &member : memberJournals) {
        d_String entry = absolute(member);
        std::size_t length = std::strlen(entry.c_str());
        char word[4];
        oLittleEndian::putWord(word, length);
        bytes.insert(bytes.end(), word, word + 4);
        // Each entry is a 4-byte little-endian length and then the path without its terminator;
        // "/d/a.journal" adds 4 + 12 bytes.
        bytes.insert(bytes.end(), entry.c_str(), entry.c_str() + length);
    }
    oLittleEndian::put32(bytes.data() + 20, checksumOf(bytes));
    // The header is copied only after its checksum is in place, so that reinstate restores a
    // header that read accepts.
    header.assign(bytes.begin(), bytes.begin() + HEADER_SIZE);
    file.create(path.c_str(), oFile::READ_WRITE);
    file.writeDisk(0, static_cast<unsigned long>(bytes.size()), bytes.data());
    // Syncing the directory makes the new file's name durable, not just its bytes.
    if (!oJournal::syncing()) return;
    file.syncDisk();
    oJournal::syncDirectory(dir);
}

void oSuperJournal::commit() {
    // An all-zero header is what read reports as cleared, which lets member journals be dropped
    // instead of played back.
    char cleared[HEADER_SIZE] = {};
    file.writeDisk(0, HEADER_SIZE, cleared);
    if (oJournal::syncing()) file.syncDisk();
}

void oSuperJournal::reinstate() {
    // Errors are swallowed because this runs while a unit is being undone.
    if (!file.isOpen() || header.empty()) return;
    try {
        file.writeDisk(0, HEADER_SIZE, header.data());
        if (oJournal::syncing()) file.syncDisk();
    } catch (d_Error *error) {
        delete error;
    }
}

void oSuperJournal::remove() {
    if (!file.isOpen()) return;
    keep();
    unlink(path.c_str());
}

void oSuperJournal::keep() {
    if (!file.isOpen()) return;
    try {
        file.close();
    } catch (d_Error *error) {
        delete error;
    }
}

bool oSuperJournal::read(const d_String &superPath, Contents &contents) {
    oFile super;
    super.open(superPath.c_str(), oFile::READ_ONLY, oFile::NO_MODE);
    unsigned long size = 0;
    super.getSize(size);
    std::vector<char> bytes(size);
    super.readDisk(0, size, bytes.data());
    // Cleared is checked before the magic, since a committed file no longer carries one.
    if (size >= HEADER_SIZE && allZero(bytes, HEADER_SIZE)) {
        contents.cleared = true;
        return true;
    }
    if (size < HEADER_SIZE || std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0 ||
        oLittleEndian::get32(bytes.data() + 8) != VERSION ||
        oLittleEndian::get32(bytes.data() + 20) != checksumOf(bytes)) {
        return false;
    }
    contents.id = oLittleEndian::get32(bytes.data() + 12);
    std::uint32_t members = oLittleEndian::get32(bytes.data() + 16);
    unsigned long at = HEADER_SIZE;
    for (std::uint32_t i = 0; i < members; ++i) {
        // at never passes size, so these subtractions cannot wrap; each entry is checked before it
        // is read.
        if (size - at < 4) return false;
        unsigned long length = oLittleEndian::get32(bytes.data() + at);
        if (size - at - 4 < length) return false;
        contents.members.push_back(d_String(std::string(bytes.data() + at + 4, length).c_str()));
        at += 4 + length;
    }
    // Trailing bytes after the last entry make the file count as damaged.
    return at == size;
}

bool oSuperJournal::holdsUnit(const d_String &superPath, std::uint32_t superId, const d_String &memberJournal) {
    if (!exists(superPath)) return false;
    Contents contents;
    const char *why = nullptr;
    if (!read(superPath, contents)) {
        why = "it is cut short or damaged";
    } else if (contents.cleared) {
        return false;
    } else if (contents.id != superId) {
        why = "it was written for another commit";
    } else {
        // Set before the search, so that it is the reason given when no entry matches the member.
        why = "it does not name this database's journal (the database was moved?)";
        d_String member = absolute(memberJournal);
        for (const d_String &named : contents.members)
            if (std::strcmp(named.c_str(), member.c_str()) == 0) return true;
    }
    d_Error::raise(d_Error_FileUnknown, " <", superPath,
                   ">: the super-journal of a commit over several databases was refused, and the journal <",
                   memberJournal, "> that names it kept, nothing was played back: ", why,
                   ". Put the databases of that commit back where they were, with their journals and this file,"
                   " and open them again.");
}

void oSuperJournal::tidy(const d_String &superPath) {
    try {
        if (!exists(superPath)) return;
        Contents contents;
        if (!read(superPath, contents)) return;  // damaged: left for someone to look at
        // Any member whose journal still holds a unit may yet need this file during recovery, so
        // it is kept.
        for (const d_String &member : contents.members)
            if (holdsAUnit(member)) return;
        unlink(superPath.c_str());
    } catch (d_Error *error) {
        delete error;
    }
}
