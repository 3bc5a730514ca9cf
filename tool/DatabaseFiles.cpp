/*
 * Reads a database directory's segment files into memory and looks up a record by reference
 * segment and number the way a reader follows them: the entry first, then the record header it
 * points at. load() must run before any lookup, and the lookups only read what it loaded. Each way
 * a lookup can go wrong ends in a state and a problem text, not an exception, so callers can
 * report it and carry on.
 */
#include "DatabaseFiles.h"

#include "Bytes.h"

#include "storage/oStorage.h"

void DatabaseFiles::load(const std::string &directory, const std::vector<std::string> &bases) {
    dir = directory;
    // Clearing before resizing drops the segments of an earlier load, so a second call starts from
    // default-constructed members.
    refs.clear();
    refs.resize(bases.size());
    for (std::size_t i = 0; i < bases.size(); ++i) {
        refs[i].base = bases[i];
        refs[i].entries.load(dir + bases[i] + oRefSeg::ENTRY_SUFFIX, SegmentFile::REFERENCES);
        refs[i].ghosts.load(dir + bases[i] + oRefSeg::GHOST_SUFFIX, SegmentFile::GHOSTS);
    }
    // The data segment's files carry the first base's name; with no bases they take the System
    // segment's name.
    std::string data = bases.empty() ? std::string(oStorage::SYSTEM_SEGMENT) : bases[0];
    recordFile.load(dir + data + oDataSeg::RECORD_SUFFIX, SegmentFile::RECORDS);
    holeFile.load(dir + data + oDataSeg::HOLE_SUFFIX, SegmentFile::HOLES);
}

unsigned long DatabaseFiles::entryCount(unsigned long ref) const {
    // A reference segment out of range counts as having no entries, so loops over it run zero
    // times; the integer division leaves a partial last entry uncounted.
    return ref < refs.size() ? refs[ref].entries.used() / oRefSeg::ENTRY_SIZE : 0;
}

DatabaseFiles::Entry DatabaseFiles::entry(unsigned long ref, unsigned long number) const {
    // Nothing is range-checked here: callers keep `ref` below the segment count and `number` below
    // entryCount().
    return Entry::decode(refs[ref].entries.at(number * oRefSeg::ENTRY_SIZE));
}

unsigned long DatabaseFiles::ghostCount(unsigned long ref) const {
    return ref < refs.size() ? refs[ref].ghosts.used() / oRefSeg::GHOST_SIZE : 0;
}

std::uint32_t DatabaseFiles::ghost(unsigned long ref, unsigned long index) const {
    return refs[ref].ghosts.word(index * oRefSeg::GHOST_SIZE);
}

DatabaseFiles::Record DatabaseFiles::record(unsigned long ref, unsigned long number) const {
    Record found;
    if (ref >= refs.size()) {
        found.problem = "its reference segment " + std::to_string(ref) + " does not exist";
        return found;
    }
    if (number >= entryCount(ref)) {
        found.problem = "number " + std::to_string(number) + " lies past the " + std::to_string(entryCount(ref)) +
                        " entries of " + refs[ref].base + oRefSeg::ENTRY_SUFFIX;
        return found;
    }
    Entry e = entry(ref, number);
    found.position = e.position;
    found.size = e.size;
    // A deleted entry still reports the position and size set just above.
    if (e.inUse == 0) {
        found.state = DELETED;
        return found;
    }
    found.state = DAMAGED;
    if (e.dataSeg != 0) {
        found.problem = "its entry names data segment " + std::to_string(e.dataSeg) + ", which does not exist";
        return found;
    }
    bool headerFits = recordFile.holds(e.position, oDataSeg::HEADER_SIZE);
    oDataSeg::Header stored = headerFits ? header(e.position) : oDataSeg::Header{};
    bool namesIt = headerFits && stored.refSeg == ref && stored.recordNo == number;
    // An entry of size 0 whose header does not name it is reserved, not damaged; this test comes
    // before the position checks, so such an entry is RESERVED even when its position lies past
    // the file.
    if (e.size == 0 && !namesIt) {
        found.state = RESERVED;
        return found;
    }
    if (!headerFits) {
        found.problem = "its entry points at position " + std::to_string(e.position) + ", past the " +
                        std::to_string(recordFile.used()) + " used bytes of " + refs[0].base +
                        oDataSeg::RECORD_SUFFIX;
        return found;
    }
    if (!namesIt) {
        found.problem = "its entry points at position " + std::to_string(e.position) + ", where no record names it";
        return found;
    }
    if (stored.size != e.size) {
        found.problem = "its entry gives " + std::to_string(e.size) + " bytes, the record header at position " +
                        std::to_string(e.position) + " " + std::to_string(stored.size);
        return found;
    }
    if (!recordFile.holds(static_cast<unsigned long long>(e.position) + oDataSeg::HEADER_SIZE, e.size)) {
        found.problem = "its " + std::to_string(e.size) + " bytes at position " + std::to_string(e.position) +
                        " run past the used area";
        return found;
    }
    // Only a record that passed every check gets a payload, which points into the loaded record
    // file just past the header.
    found.state = LIVE;
    found.payload = recordFile.at(e.position + oDataSeg::HEADER_SIZE);
    return found;
}
