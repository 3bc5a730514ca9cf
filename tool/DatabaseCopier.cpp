/*
 * Builds the new database's files in memory and then writes them. Each reference segment's entry
 * and ghost images start as copies. The System dictionary's root record and segment records are
 * rewritten to carry the new name and directory. The record file is then either patched with those
 * records or rebuilt back to back. write runs these steps in order, sharing `replaced` and the
 * images. `replaced` must be filled before records are laid out, because both layouts read it.
 */
#include "DatabaseCopier.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "Bytes.h"
#include "ObjectDecoder.h"
#include "OpenDatabase.h"
#include "schema/oInterface.h"
#include "storage/oStorage.h"

namespace {
// Every segment image begins with this header, and all data positions count from its end.
const unsigned long HEADER = oSegment::HEADER_SIZE;

std::uint32_t headerWord(const std::string &image, oSegment::words at) { return Bytes::get32(&image[at]); }
void setHeaderWord(std::string &image, oSegment::words at, std::uint32_t value) { Bytes::put32(image, at, value); }

std::string image(const SegmentFile &file) { return std::string(file.all().begin(), file.all().end()); }

// A segment image of `used` bytes of data in a file of `capacity` bytes.
std::string segmentImage(const std::string &data, std::uint32_t capacity, std::uint32_t step) {
    // Sets the header words, appends the data and pads with zeros up to the capacity, so callers
    // must pass a capacity of at least data.size().
    std::string bytes(HEADER, '\0');
    setHeaderWord(bytes, oSegment::CAPACITY, capacity);
    setHeaderWord(bytes, oSegment::USED, static_cast<std::uint32_t>(data.size()));
    setHeaderWord(bytes, oSegment::STEP, step);
    bytes += data;
    bytes.resize(HEADER + capacity, '\0');
    return bytes;
}

// The smallest capacity of whole steps, from the present one, that holds `need`.
std::uint32_t grownCapacity(std::uint32_t capacity, std::uint32_t step, unsigned long long need) {
    unsigned long long grown = capacity;
    // Grows by whole steps: for example, capacity 4096, step 1024 and need 5000 give 5120.
    while (grown < need) {
        // A need above the capacity can never be reached with a step of 0.
        if (step == 0) throw DatabaseCopier::Failure("a file whose step is 0 cannot grow");
        grown += step;
    }
    // The header is counted as well, because the file holds both the header and the capacity.
    if (grown + HEADER > 0xFFFFFFFFull) throw DatabaseCopier::Failure("a file would exceed 4 GiB");
    return static_cast<std::uint32_t>(grown);
}

void writeFile(const std::string &path, const std::string &bytes) {
    // O_EXCL makes creation fail rather than overwrite an existing file, which the clean-up in
    // writeFiles relies on.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0) throw DatabaseCopier::Failure("cannot create " + path + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried. A return of 0 is treated as a failure, which avoids
        // looping forever.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            std::string why = std::strerror(errno);
            ::close(fd);
            throw DatabaseCopier::Failure("cannot write " + path + ": " + why);
        }
        done += static_cast<std::size_t>(wrote);
    }
    // The data is flushed to disk before success is reported, and a failure of either fsync or
    // close is an error.
    bool synced = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !synced)
        throw DatabaseCopier::Failure("cannot write " + path + ": " + std::strerror(errno));
}
}  // namespace

DatabaseCopier::DatabaseCopier(const DatabaseFiles &files, const ClassCatalog &catalog)
    : files(files), catalog(catalog), recordCount(0) {}

void DatabaseCopier::write(const std::string &newDir, const std::string &newPath, bool compact,
                           const std::vector<std::uint32_t> &unreachable) {
    replaced.clear();
    entryImages.clear();
    ghostImages.clear();
    for (const DatabaseFiles::RefSegment &segment : files.refSegments()) {
        // The entry and ghost images start as exact copies; setEntry and forgetSystemRecord then
        // edit them in memory.
        entryImages.push_back(image(segment.entries));
        ghostImages.push_back(image(segment.ghosts));
    }
    // The dictionary comes first, because compactRecords and patchRecords both take rewritten
    // records from `replaced`.
    rewriteDictionary(newDir, newPath);
    if (compact) {
        compactRecords(unreachable);
    } else {
        // Without compaction the record and hole files are copied whole, and only the replaced
        // records are patched in.
        dataImage = image(files.records());
        holeImage = image(files.holes());
        patchRecords();
    }
    writeFiles(newDir);
}

std::string DatabaseCopier::replaceString(const oInterface *cls, const char *payload, unsigned long size,
                                          const std::string &member, const std::string &text) const {
    // Copies the fixed part as it is, then appends each described member's data in slot order with
    // its offset and length pointed at the new place. The named member gets `text` plus a NUL; the
    // others are copied verbatim. For example, with a fixed part of 40 bytes and text "b/shop",
    // the name takes 7 bytes at offset 40 and the next member starts at 47.
    std::vector<ClassCatalog::Slot> slots = ClassCatalog::slotsOf(cls);
    unsigned long fixed = ClassCatalog::recordSize(slots);
    if (size < fixed) throw Failure("a record of the system dictionary is shorter than its fixed part");
    std::string out(payload, fixed);
    for (const ClassCatalog::Slot &slot : slots) {
        if (!oMember::isDescribed(slot.type)) continue;
        std::uint32_t offset = Bytes::get32(payload + slot.offset);
        std::uint32_t length = Bytes::get32(payload + slot.offset + 4);
        // Offsets are relative to the payload start and are checked against `size` without
        // overflowing.
        if (offset > size || length > size - offset) throw Failure("a record of the system dictionary is damaged");
        std::string value = slot.name == member ? text + '\0' : std::string(payload + offset, length);
        Bytes::put32(out, slot.offset, static_cast<std::uint32_t>(out.size()));
        Bytes::put32(out, slot.offset + 4, static_cast<std::uint32_t>(value.size()));
        out += value;
    }
    return out;
}

void DatabaseCopier::rewriteDictionary(const std::string &newDir, const std::string &newPath) {
    ObjectDecoder decoder(files, catalog);
    // Record 0 of the System segment is decoded as the names dictionary (kind 2).
    DatabaseFiles::Record names = files.record(0, 0);
    if (names.state != DatabaseFiles::LIVE) throw Failure("the names dictionary cannot be read");
    decoder.collection(names.payload, names.size, 2, "names");
    oObjectId root{0, 0, 0, 0};
    for (const ObjectDecoder::Reference &ref : decoder.references()) {
        // The sysSchema entry names the database root. When it is missing, `root` stays null and
        // is refused below.
        if (ref.where == "names[sysSchema]") root = ref.oid;
    }
    DatabaseFiles::Record rootRecord = files.record(0, root.record);
    // The root must be a live object of DATABASE_CLASS.
    if (root.classId != ClassCatalog::DATABASE_CLASS || rootRecord.state != DatabaseFiles::LIVE) {
        throw Failure("the system dictionary cannot be read");
    }
    const oInterface *rootClass = catalog.byId(ClassCatalog::DATABASE_CLASS);
    const oInterface *segmentClass = catalog.byId(ClassCatalog::SEGMENT_CLASS);
    decoder.clear();
    decoder.decode(rootClass, rootRecord.payload, rootRecord.size, "root");
    // Only the first of the decoder's problems is reported.
    if (!decoder.problems().empty()) throw Failure("the system dictionary is damaged: " + decoder.problems()[0]);
    replaced[Key(0, root.record)] = replaceString(rootClass, rootRecord.payload, rootRecord.size, "name", newPath);
    for (const ObjectDecoder::Reference &ref : decoder.references()) {
        // Only references held in the root's refSegs and dataSegs members are followed as segment
        // objects.
        if (ref.where != "root.refSegs" && ref.where != "root.dataSegs") continue;
        DatabaseFiles::Record segment = files.record(0, ref.oid.record);
        if (ref.oid.classId != ClassCatalog::SEGMENT_CLASS || segment.state != DatabaseFiles::LIVE) {
            throw Failure("a segment of the system dictionary cannot be read");
        }
        // A fresh decoder keeps this segment's results apart from the root's references, which the
        // loop is still reading.
        ObjectDecoder reader(files, catalog);
        Value described = reader.decode(segmentClass, segment.payload, segment.size, "segment");
        std::string path;
        for (const auto &field : described.fields) {
            if (field.first == "path" && field.second.kind == Value::STRING) path = field.second.text;
        }
        if (path.empty()) throw Failure("a segment of the system dictionary has no path");
        // The new path is newDir followed by the last component of the old path.
        replaced[Key(0, ref.oid.record)] = replaceString(segmentClass, segment.payload, segment.size, "path",
                                                         newDir + OpenDatabase::lastComponent(path));
    }
}

void DatabaseCopier::setEntry(unsigned long ref, unsigned long number, std::uint32_t position, std::uint32_t size) {
    // The entry for record `number` sits at a fixed stride after the header of segment `ref`'s
    // entry image.
    unsigned long at = HEADER + number * oRefSeg::ENTRY_SIZE;
    Bytes::put32(entryImages[ref], at + oRefSeg::ENTRY_POSITION, position);
    Bytes::put32(entryImages[ref], at + oRefSeg::ENTRY_PAYLOAD_SIZE, size);
}

void DatabaseCopier::forgetSystemRecord(std::uint32_t number) {
    // Marks the System record's entry as not in use and appends its number to the ghost list,
    // growing the ghost image by whole steps when full.
    entryImages[0][HEADER + number * oRefSeg::ENTRY_SIZE + oRefSeg::ENTRY_IN_USE] = 0;
    std::string &ghosts = ghostImages[0];
    std::uint32_t used = headerWord(ghosts, oSegment::USED);
    std::uint32_t capacity = grownCapacity(headerWord(ghosts, oSegment::CAPACITY), headerWord(ghosts, oSegment::STEP),
                                           static_cast<unsigned long long>(used) + oRefSeg::GHOST_SIZE);
    ghosts.resize(HEADER + capacity, '\0');
    setHeaderWord(ghosts, oSegment::CAPACITY, capacity);
    setHeaderWord(ghosts, oSegment::USED, used + oRefSeg::GHOST_SIZE);
    Bytes::put32(ghosts, HEADER + used, number);
}

void DatabaseCopier::compactRecords(const std::vector<std::uint32_t> &unreachable) {
    struct Live {
        std::uint32_t position;
        unsigned long ref;
        unsigned long number;
    };
    // Unreachable numbers refer to the System segment only. They are freed here and also kept out
    // of the layout below.
    for (std::uint32_t number : unreachable) forgetSystemRecord(number);
    std::vector<Live> live;
    for (unsigned long ref = 0; ref < files.refSegments().size(); ++ref) {
        for (unsigned long number = 0; number < files.entryCount(ref); ++number) {
            DatabaseFiles::Record record = files.record(ref, number);
            // A linear search per record, applied to segment 0 only.
            bool left = ref == 0 && std::find(unreachable.begin(), unreachable.end(), number) != unreachable.end();
            if (record.state == DatabaseFiles::LIVE && !left) live.push_back(Live{record.position, ref, number});
        }
    }
    // Sorting by old position keeps the records in their old order in the file.
    std::sort(live.begin(), live.end(), [](const Live &a, const Live &b) { return a.position < b.position; });
    std::string data;
    for (const Live &item : live) {
        DatabaseFiles::Record record = files.record(item.ref, item.number);
        auto patched = replaced.find(Key(item.ref, item.number));
        std::string payload = patched != replaced.end() ? patched->second : std::string(record.payload, record.size);
        std::uint32_t position = static_cast<std::uint32_t>(data.size());
        char header[oDataSeg::HEADER_SIZE];
        // Each record is preceded by a header naming its segment, number and size. The entry's
        // position points at that header and counts from the end of the segment header.
        oDataSeg::Header::of(item.ref, item.number, payload.size()).encode(header);
        data.append(header, sizeof header);
        data += payload;
        setEntry(item.ref, item.number, position, static_cast<std::uint32_t>(payload.size()));
        ++recordCount;
    }
    std::uint32_t step = files.records().step();
    // No spare room: the first record added grows the file by a step.
    dataImage = segmentImage(data, static_cast<std::uint32_t>(data.size()), step);
    // After compaction there are no holes, so the hole file is empty with no spare room.
    holeImage = segmentImage(std::string(), 0, files.holes().step());
}

void DatabaseCopier::patchRecords() {
    for (unsigned long ref = 0; ref < files.refSegments().size(); ++ref) {
        for (unsigned long number = 0; number < files.entryCount(ref); ++number) {
            // Every live record is copied as it is, so each one is counted.
            if (files.record(ref, number).state == DatabaseFiles::LIVE) ++recordCount;
        }
    }
    for (const auto &patch : replaced) {
        DatabaseFiles::Record record = files.record(patch.first.first, patch.first.second);
        const std::string &payload = patch.second;
        // The payload starts after the segment header, the record's position and the record's own
        // header.
        unsigned long at = HEADER + record.position + oDataSeg::HEADER_SIZE;
        // A rewritten record of the same size simply overwrites the old bytes.
        if (payload.size() == record.size) {
            dataImage.replace(at, payload.size(), payload);
            continue;
        }
        // A new copy at the end of the records; the old one becomes a hole.
        std::uint32_t used = headerWord(dataImage, oSegment::USED);
        // The new copy goes at USED: for example, used 1000 and a 60-byte payload need 1000 plus
        // the record header plus 60.
        unsigned long long need = static_cast<unsigned long long>(used) + oDataSeg::HEADER_SIZE + payload.size();
        std::uint32_t capacity =
            grownCapacity(headerWord(dataImage, oSegment::CAPACITY), headerWord(dataImage, oSegment::STEP), need);
        dataImage.resize(HEADER + capacity, '\0');
        setHeaderWord(dataImage, oSegment::CAPACITY, capacity);
        setHeaderWord(dataImage, oSegment::USED, static_cast<std::uint32_t>(need));
        oDataSeg::Header::of(patch.first.first, patch.first.second, payload.size()).encode(&dataImage[HEADER + used]);
        dataImage.replace(HEADER + used + oDataSeg::HEADER_SIZE, payload.size(), payload);
        // The entry now points at the new copy, and the old bytes stay in place until the hole
        // below marks them free.
        setEntry(patch.first.first, patch.first.second, used, static_cast<std::uint32_t>(payload.size()));

        std::uint32_t holesUsed = headerWord(holeImage, oSegment::USED);
        std::uint32_t holeCapacity =
            grownCapacity(headerWord(holeImage, oSegment::CAPACITY), headerWord(holeImage, oSegment::STEP),
                          static_cast<unsigned long long>(holesUsed) + oDataSeg::HOLE_SIZE);
        holeImage.resize(HEADER + holeCapacity, '\0');
        setHeaderWord(holeImage, oSegment::CAPACITY, holeCapacity);
        setHeaderWord(holeImage, oSegment::USED, holesUsed + oDataSeg::HOLE_SIZE);
        // The hole covers the old record's header and payload.
        oDataSeg::Hole::of(record.position, oDataSeg::HEADER_SIZE + record.size)
            .encode(&holeImage[HEADER + holesUsed]);
    }
}

void DatabaseCopier::writeFiles(const std::string &newDir) {
    std::vector<std::string> written;
    try {
        for (std::size_t ref = 0; ref < files.refSegments().size(); ++ref) {
            const DatabaseFiles::RefSegment &segment = files.refSegments()[ref];
            written.push_back(newDir + segment.base + oRefSeg::ENTRY_SUFFIX);
            writeFile(written.back(), entryImages[ref]);
            written.push_back(newDir + segment.base + oRefSeg::GHOST_SUFFIX);
            writeFile(written.back(), ghostImages[ref]);
        }
        // The record and hole files take the first segment's base, or the System segment's name
        // when there are no segments.
        std::string base =
            files.refSegments().empty() ? std::string(oStorage::SYSTEM_SEGMENT) : files.refSegments()[0].base;
        written.push_back(newDir + base + oDataSeg::RECORD_SUFFIX);
        writeFile(written.back(), dataImage);
        written.push_back(newDir + base + oDataSeg::HOLE_SUFFIX);
        writeFile(written.back(), holeImage);
    } catch (const Failure &) {
        // The last name may belong to a file that existed before: only those made here go.
        for (std::size_t i = 0; i + 1 < written.size(); ++i) ::unlink(written[i].c_str());
        throw;
    }
    // Flushing the directory makes the new file names durable. A directory that cannot be opened
    // is skipped silently.
    int dir = ::open(newDir.empty() ? "." : newDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}
