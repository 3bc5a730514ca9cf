#include "storage/oStorage.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <memory>

#include "core/d_Error.h"
#include "core/oMemoryManager.h"
#include "schema/oDomain.h"

namespace {
// Set and cleared while other threads may run storage operations.
std::atomic<oStorage::ShutdownCheck> shutdownCheck{nullptr};

// Hands a segment that is fully set up over to the list; until then the
// pointer owns it, so a failure anywhere on the way frees it.
template <class T>
void append(oArray<T *> &list, std::unique_ptr<T> segment) {
    oMemoryManager::require(list.insert_i(segment.get(), list.getCount()));
    segment.release();
}

// The same, with the segment's base name kept beside it (the storage opens
// its segments again from their names when another process changed them).
template <class T>
void append(oArray<T *> &list, std::vector<d_String> &bases, std::unique_ptr<T> segment, const d_String &base) {
    bases.push_back(base);
    try {
        append(list, std::move(segment));
    } catch (d_Error *) {
        bases.pop_back();
        throw;
    }
}
}  // namespace

template <class Operation>
void oStorage::changingFiles(Operation operation) {
    oSegment::ShrinkErrorsDeferred deferred;
    if (!journal.isOpen() || journal.inUnit()) {
        operation();
        deferred.raisePending();
        return;
    }
    beginChanges();
    try {
        operation();
        deferred.raisePending();
        prepareChanges();
        applyChanges();
        finishChanges();
    } catch (d_Error *caught) {
        d_Error::Owned failure(caught);
        try {
            rollbackChanges();
        } catch (d_Error *ignored) {
            delete ignored;  // the journal stays for the next open to play back
        }
        throw failure.release();
    }
}

oStorage::oStorage() : name(""), openCount(0), databaseId(0), domain(nullptr), refSegs(10), dataSegs(10) {}

oStorage::~oStorage() { close(); }

bool oStorage::open(const char *newName, oDomain *newDomain) { return attach(d_String(newName), newDomain); }

bool oStorage::create(const char *newName, d_String dir, oDomain *newDomain, unsigned long, unsigned long,
                      unsigned long, unsigned long) {
    return attach(dir + newName, newDomain);
}

// Names the storage and links it with the class domain of its database, both
// ways, so that a class can find where its objects are stored.
bool oStorage::attach(const d_String &fullName, oDomain *newDomain) {
    if (!name.empty()) return false;
    name = fullName;
    domain = newDomain;
    if (domain != nullptr) domain->setStorage(this);
    openCount = 1;
    return true;
}

void oStorage::close() {
    try {
        rollbackChanges();
    } catch (d_Error *ignored) {
        delete ignored;  // the journal stays for the next open to play back
    }
    for (unsigned long i = 0; i < dataSegs.getCount(); ++i) delete dataSegs[i];
    while (dataSegs.getCount() != 0) dataSegs.remove(dataSegs.getCount() - 1);
    // Reference segment 0 holds the database's own dictionary: it goes last.
    while (refSegs.getCount() != 0) {
        delete refSegs[refSegs.getCount() - 1];
        refSegs.remove(refSegs.getCount() - 1);
    }
    openCount = 0;
    refBases.clear();
    dataBases.clear();
    if (journal.isOpen()) closeJournal();
    locks.close();
}

// The journal kept between units goes with the last process to close.
void oStorage::closeJournal() {
    journal.close();
    const d_String kept = directory + oJournal::FILE_NAME;
    if (!locks.isOpen()) {
        oJournal::removeIfEmpty(kept);
        return;
    }
    locks.close([&kept] { oJournal::removeIfEmpty(kept); });
}

void oStorage::lockFiles(const d_String &dir, bool create, bool alone) {
    if (locks.isOpen()) return;
    if (!create && ::access(systemFile(dir).c_str(), F_OK) != 0) return;
    // A database is not made in a folder that is missing: its first file
    // reports that, as it always has.
    if (create && ::access(dir.empty() ? "." : dir.c_str(), F_OK) != 0) return;
    locks.open(dir, alone);
}

void oStorage::openJournal(const d_String &dir) {
    directory = dir;
    if (!locks.isOpen()) {
        oJournal::recover(dir);
    } else {
        oLockFile::Hold reading(locks);
        recoverLeftJournal();
        locks.changedElsewhere();
    }
    journal.open(dir);
}

bool oStorage::holdForReading() {
    if (!locks.hold()) return false;
    try {
        bool recovered = recoverLeftJournal();
        if (!locks.changedElsewhere() && !recovered) return false;
        refreshSegmentsBesideWriters();
    } catch (d_Error *) {
        locks.release();
        throw;
    }
    return true;
}

// A file a writer grew is tolerated while the writer runs. A writer that
// stops after the journal was looked at, before the segments are opened,
// leaves a grown file that no live writer explains: its journal is played
// back, and the segments are opened again.
void oStorage::refreshSegmentsBesideWriters() {
    try {
        refreshSegments();
    } catch (d_Error *error) {
        if (!oJournal::leftIn(directory) || locks.writerElsewhere()) throw;
        delete error;
        recoverLeftJournal();
        refreshSegments();
    }
}

// A journal whose writer still runs holds the write lock; one found with the
// write lock free was left by a writer that stopped, and may have been
// half written into the files: it is played back before anyone reads them.
bool oStorage::recoverLeftJournal() {
    if (directory.empty() || !oJournal::leftIn(directory)) return false;
    // A writer goes back to writing; a reader back to reading.
    struct BackAfterwards {
        oLockFile &locks;
        bool writer;
        ~BackAfterwards() {
            if (writer) {
                locks.endExclusive();
            } else {
                locks.endWrite();
            }
        }
    };
    bool writer = locks.reserved();
    // RESERVED held elsewhere: a live writer's journal (the files are whole
    // while this process reads), unless another process plays it back.
    if (!writer && !locks.tryRecover()) return locks.waitForRecovery();
    BackAfterwards back{locks, writer};
    locks.lockExclusive();
    oJournal::recover(directory);
    return true;
}

std::unique_ptr<oRefSeg> oStorage::openedRef(const d_String &base) {
    oSegment::GrowthTolerated tolerate([this] { return locks.writerElsewhere(); });
    std::unique_ptr<oRefSeg> segment(oMemoryManager::create<oRefSeg>());
    segment->open(base);
    segment->setJournal(&journal);
    segment->setNumbersGivenOnce(numbersGivenOnce);
    return segment;
}

std::unique_ptr<oDataSeg> oStorage::openedData(const d_String &base) {
    oSegment::GrowthTolerated tolerate([this] { return locks.writerElsewhere(); });
    std::unique_ptr<oDataSeg> segment(oMemoryManager::create<oDataSeg>(this));
    segment->open(base);
    segment->setJournal(&journal);
    return segment;
}

void oStorage::refreshSegments() {
    for (unsigned long i = 0; i < refSegs.getCount(); ++i) {
        std::unique_ptr<oRefSeg> fresh = openedRef(refBases[i]);
        delete refSegs[i];
        refSegs[i] = fresh.release();
    }
    for (unsigned long i = 0; i < dataSegs.getCount(); ++i) {
        std::unique_ptr<oDataSeg> fresh = openedData(dataBases[i]);
        delete dataSegs[i];
        dataSegs[i] = fresh.release();
    }
}

void oStorage::requireWritable() const {
    if (readOnly) d_Error::raise(d_Error_DatabaseReadOnly, " <", name, ">.");
}

void oStorage::beginChanges() {
    requireWritable();
    if (locks.isOpen() && !locks.reserved()) {
        // Held for reading before, the process saw every change already.
        bool fresh = locks.reserve();
        try {
            bool recovered = recoverLeftJournal();
            if ((fresh && locks.changedElsewhere()) || recovered) refreshSegments();
        } catch (d_Error *) {
            locks.endWrite();
            throw;
        }
    }
    journal.begin();
}

void oStorage::prepareChanges(const oSuperJournal *super) { journal.prepare(super); }

// Only now do other processes' readers wait: the journal is complete, and
// the files change in place.
void oStorage::applyChanges() {
    if (journal.hasChanges()) locks.lockExclusive();
    journal.apply();
}

void oStorage::finishChanges() {
    journal.finish();
    locks.endWrite();
}

void oStorage::rollbackChanges() {
    if (!journal.inUnit()) return;
    struct Reindex {
        const oArray<oDataSeg *> &segments;
        ~Reindex() {
            for (unsigned long i = 0; i < segments.getCount(); ++i) segments[i]->reindexLater();
        }
    } reindex{dataSegs};
    // Files that grew for the unit shrink back: other processes that saw
    // them grown open them again.
    struct EndWrite {
        oLockFile &locks;
        bool changed;
        ~EndWrite() {
            if (changed) {
                try {
                    locks.noteChange();
                } catch (d_Error *ignored) {
                    delete ignored;
                }
            }
            locks.endWrite();
        }
    } endWrite{locks, journal.hasChanges()};
    journal.rollback();
}

void oStorage::setNumbersGivenOnce(bool once) {
    numbersGivenOnce = once;
    for (unsigned long i = 0; i < refSegs.getCount(); ++i) refSegs[i]->setNumbersGivenOnce(once);
}

void oStorage::addRef(d_String base, unsigned long start, unsigned long step) {
    checkForShutdown();
    std::unique_ptr<oRefSeg> segment(oMemoryManager::create<oRefSeg>());
    segment->create(base, start, step, GHOST_START, GHOST_STEP);
    segment->setJournal(&journal);
    segment->setNumbersGivenOnce(numbersGivenOnce);
    append(refSegs, refBases, std::move(segment), base);
}

void oStorage::addData(d_String base, unsigned long start, unsigned long step) {
    // A pending shutdown is raised as itself, not as a failure to add the segment.
    checkForShutdown();
    try {
        std::unique_ptr<oDataSeg> segment(oMemoryManager::create<oDataSeg>(this));
        segment->create(base, start, step, HOLE_START, HOLE_STEP);
        segment->setJournal(&journal);
        append(dataSegs, dataBases, std::move(segment), base);
    } catch (d_Error *caught) {
        d_Error::raise(d_Error_DataSegmentAdd, d_Error::Owned(caught), " <", base, ">.");
    }
}

void oStorage::openRef(d_String base) { append(refSegs, refBases, openedRef(base), base); }

void oStorage::openData(d_String base) { append(dataSegs, dataBases, openedData(base), base); }

oRefSeg *oStorage::getRef(unsigned long index) const {
    if (index < refSegs.getCount()) return refSegs[index];
    d_Error::raise(d_Error_RefSegmentNotFound, "(ref=", index, ").");
}

oDataSeg *oStorage::getData(unsigned long index) const {
    if (index < dataSegs.getCount()) return dataSegs[index];
    d_Error::raise(d_Error_DataSegmentNotFound, " (data=", index, ").");
}

bool oStorage::holdsRecord(unsigned long ref, unsigned long number) const {
    oRefSeg::Entry entry = getRef(ref)->readEntry(number);
    if (entry.inUse == 0) return false;
    if (entry.size == 0) {
        // Reserved numbers and empty records both have size 0: only an empty
        // record has a header that names the number.
        if (entry.dataSeg >= dataSegs.getCount()) return false;
        oDataSeg *data = dataSegs[entry.dataSeg];
        unsigned long used;
        data->getFull(used);
        if (static_cast<unsigned long long>(entry.position) + oDataSeg::HEADER_SIZE > used) return false;
        oDataSeg::Header header = data->readHeader(entry.position);
        return header.refSeg == ref && header.recordNo == number && header.size == 0;
    }
    oDataSeg::Header header = getData(entry.dataSeg)->readHeader(entry.position);
    if (header.refSeg != ref || header.recordNo != number || header.size != entry.size) {
        d_Error::raise(d_Error_RecordNotFound, " (id=", ref, " pos=", number,
                       ") points at a record that does not name it.");
    }
    return true;
}

oRefSeg::Entry oStorage::storeNew(unsigned long ref, unsigned long number, d_Binary &data) {
    getRef(ref);
    unsigned long pos = getData(0)->insertRecord(oDataSeg::Header::of(ref, number, data.getLength()), data);
    return oRefSeg::Entry::of(true, 0, pos, data.getLength());
}

void oStorage::releaseRecord(const oRefSeg::Entry &entry) {
    getData(entry.dataSeg)->delRecord(entry.position, entry.size);
}

void oStorage::addRecord(unsigned long ref, unsigned long &number, d_Binary &data) {
    checkForShutdown();
    changingFiles([&] { add(ref, number, data); });
}

void oStorage::add(unsigned long ref, unsigned long &number, d_Binary &data) {
    oRefSeg *segment = getRef(ref);
    // The record's header names the number the entry is about to get, so
    // that it is written once; it is rewritten only should the two differ.
    unsigned long expected = segment->nextNumber();
    oRefSeg::Entry stored = storeNew(ref, expected, data);
    try {
        number = oRefSeg::NONE;
        number = segment->insertEntry(stored);
    } catch (d_Error *) {
        // The record has no number yet: give its space back, its header as
        // it would have been written without one.
        try {
            getData(0)->writeHeader(stored.position, oDataSeg::Header::of(ref, oRefSeg::NONE, stored.size));
            getData(0)->delRecord(stored.position, stored.size);
        } catch (d_Error *ignored) {
            delete ignored;
        }
        throw;
    }
    if (number != expected) getData(0)->writeHeader(stored.position, oDataSeg::Header::of(ref, number, stored.size));
}

void oStorage::reservePos(unsigned long ref, unsigned long &number) {
    checkForShutdown();
    oRefSeg *segment = getRef(ref);
    changingFiles([&] {
        number = oRefSeg::NONE;
        number = segment->insertEntry(oRefSeg::Entry::of(true, 0, 0, 0));
    });
}

void oStorage::confirmPos(unsigned long ref, unsigned long number, d_Binary &data) {
    checkForShutdown();
    changingFiles([&] { store(ref, number, data); });
}

void oStorage::abortPos(unsigned long ref, unsigned long number) {
    checkForShutdown();
    changingFiles([&] { release(ref, number); });
}

// The entry of a number that holds a non-empty record, checked against its
// record header; false for a free, reserved or empty number.
const unsigned long oStorage::SHUTDOWN_STRIDE;

bool oStorage::findStored(unsigned long ref, unsigned long number, oRefSeg::Entry &entry) const {
    checkForShutdown();
    return findStoredEntry(ref, number, entry);
}

// The entry is read once and its record header checked against it, as
// holdsRecord does for a non-empty record.
bool oStorage::findStoredEntry(unsigned long ref, unsigned long number, oRefSeg::Entry &entry) const {
    entry = getRef(ref)->readEntry(number);
    if (entry.inUse == 0 || entry.size == 0) return false;
    oDataSeg::Header header = getData(entry.dataSeg)->readHeader(entry.position);
    if (header.refSeg != ref || header.recordNo != number || header.size != entry.size) {
        d_Error::raise(d_Error_RecordNotFound, " (id=", ref, " pos=", number,
                       ") points at a record that does not name it.");
    }
    return true;
}

const char *oStorage::viewRecord(unsigned long ref, unsigned long number, unsigned long &size) const {
    size = 0;
    oRefSeg::Entry entry;
    if (!findStoredEntry(ref, number, entry)) return nullptr;
    const char *bytes = getData(entry.dataSeg)->viewRecord(entry.position, entry.size);
    size = entry.size;
    return bytes;
}

bool oStorage::getRecord(unsigned long ref, unsigned long number, unsigned long &size, char *&bytes) const {
    bytes = nullptr;
    size = 0;
    oRefSeg::Entry entry;
    if (!findStored(ref, number, entry)) return false;
    char *block = static_cast<char *>(oMemoryManager::alloc(entry.size, "oStorage::getRecord"));
    try {
        getData(entry.dataSeg)->getRecord(entry.position, entry.size, block);
    } catch (d_Error *) {
        oMemoryManager::free(block);
        throw;
    }
    size = entry.size;
    bytes = block;
    return true;
}

bool oStorage::getRecord(unsigned long ref, unsigned long number, d_Binary &data) const {
    data.clear();
    oRefSeg::Entry entry;
    if (!findStored(ref, number, entry)) return false;
    getData(entry.dataSeg)->getRecord(entry.position, entry.size, data);
    return true;
}

void oStorage::replace(unsigned long ref, unsigned long number, const oRefSeg::Entry &old, d_Binary &data) {
    oRefSeg *segment = getRef(ref);
    oDataSeg *records = getData(old.dataSeg);
    if (data.getLength() == old.size) {
        records->setRecord(old.position, data);
        return;
    }
    oDataSeg::Header header = oDataSeg::Header::of(ref, number, data.getLength());
    unsigned long pos = records->insertRecord(header, data);
    segment->writeEntry(number, oRefSeg::Entry::of(true, old.dataSeg, pos, data.getLength()));
    records->writeHeader(pos, header);
    // Released only now, so that records it shifts (the new copy included)
    // are re-pointed through entries that are already current.
    try {
        records->delRecord(old.position, old.size);
    } catch (d_Error *caught) {
        // Freeing fails before it changes anything (the hole list could not
        // grow): the entry goes back to the old copy and the new one is freed.
        d_Error::Owned error(caught);
        segment->writeEntry(number, old);
        try {
            records->delRecord(pos, data.getLength());
        } catch (d_Error *ignored) {
            delete ignored;
        }
        throw error.release();
    }
}

void oStorage::setRecord(unsigned long ref, unsigned long number, d_Binary &data) {
    checkForShutdown();
    changingFiles([&] { store(ref, number, data); });
}

void oStorage::store(unsigned long ref, unsigned long number, d_Binary &data) {
    oRefSeg *segment = getRef(ref);
    oRefSeg::Entry entry = segment->readEntry(number);
    if (entry.inUse == 0) d_Error::raise(d_Error_RecordDeleted, " (id=", ref, " pos=", number, ").");
    if (holdsRecord(ref, number)) {
        replace(ref, number, entry, data);
        return;
    }
    // A reserved number has no record yet: this stores its first one.
    oRefSeg::Entry stored = storeNew(ref, number, data);
    segment->writeEntry(number, stored);
    getData(0)->writeHeader(stored.position, oDataSeg::Header::of(ref, number, stored.size));
}

void oStorage::delRecord(unsigned long ref, unsigned long number) {
    checkForShutdown();
    changingFiles([&] { release(ref, number); });
}

void oStorage::release(unsigned long ref, unsigned long number) {
    oRefSeg *segment = getRef(ref);
    oRefSeg::Entry entry = segment->readEntry(number);
    // A number pushed twice onto the ghost stack would be handed out twice.
    if (entry.inUse == 0) d_Error::raise(d_Error_RecordAlreadyDeleted, " (id=", ref, " pos=", number, ").");
    // The number must find room on the ghost stack before its record is
    // freed: a record freed for a number that stays taken would be lost.
    segment->makeRoomForGhost();
    if (holdsRecord(ref, number)) releaseRecord(entry);
    // As it is now: freeing the record re-points the records it shifts.
    segment->removeEntry(number, segment->readEntry(number));
}

void oStorage::countRecords(unsigned long ref, unsigned long &count) const { getRef(ref)->getFull(count); }

void oStorage::countGhosts(unsigned long ref, unsigned long &count) const { getRef(ref)->getGhosts(count); }

void oStorage::checkForShutdown() const {
    ShutdownCheck check = shutdownCheck.load();
    if (check != nullptr) check();
}

void oStorage::setShutdownCheck(ShutdownCheck check) { shutdownCheck.store(check); }
