/*
 * Carries a migration plan out on an open database in three phases. makeFiles creates or
 * hard-links segment files and records each path in `made`. One StorageUnit::run then converts the
 * records, deletes dropped objects and unbinds their names, rewrites the system dictionary and
 * moves record headers. removeOldNames runs only after that unit succeeds. Every write goes
 * through `storage`, while every read goes through db.files(). updateDictionary sets `segmentDir`
 * before describeClass and addClass use it, and moveRecordOwners must stay last because the other
 * steps find records in their old reference segments.
 */
#include "Migrator.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "Bytes.h"
#include "ClassRenumbering.h"
#include "core/oFileDescriptor.h"
#include "LoadedDatabase.h"
#include "ObjectDecoder.h"
#include "OpenDatabase.h"
#include "RecordConverter.h"
#include "StorageUnit.h"
#include "core/d_Binary.h"
#include "schema/oDomain.h"
#include "schema/oInterface.h"
#include "storage/oStorage.h"

namespace {
// Class ids for references to the dictionary's own records built with systemId: class
// descriptions, property descriptions and segment descriptions.
const std::uint16_t CLASS_CLASS = 8;
const std::uint16_t PROPERTY_CLASS = 9;
const std::uint16_t SEGMENT_CLASS = 10;
// Growth step of a new class's ghost file, which makeFiles creates with capacity 0.
const std::uint32_t GHOST_STEP = 1024;

// Cuts a stored text at its first NUL: "D/N\0\0" gives "D/N". With no NUL, find returns npos and
// substr keeps the whole string.
std::string textOf(const std::string &value) { return value.empty() ? value : value.substr(0, value.find('\0')); }

// An empty segment file of `capacity` bytes that grows by `step`, made
// anew (a file a stopped migration left is replaced) and on disk.
void writeSegmentFile(const std::string &path, std::uint32_t capacity, std::uint32_t step) {
    // Header plus `capacity` zero bytes; only the capacity and step fields of the header are set.
    // A ghost file made with capacity 0 is just the header.
    std::string bytes(oSegment::HEADER_SIZE + capacity, '\0');
    Bytes::put32(bytes, oSegment::CAPACITY, capacity);
    Bytes::put32(bytes, oSegment::STEP, step);
    oFileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700));
    if (!file.valid()) throw Migrator::Failure("cannot create " + path + ": " + std::strerror(errno));
    // write may write fewer bytes than asked, so this loops until all are written. EINTR is
    // retried, and a zero return counts as failure so the loop cannot spin.
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t wrote = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) throw Migrator::Failure("cannot write " + path + ": " + std::strerror(errno));
        done += static_cast<std::size_t>(wrote);
    }
    // The contents are forced to disk before the unit of change can start naming the file.
    if (::fsync(file.get()) != 0) throw Migrator::Failure("cannot write " + path + ": " + std::strerror(errno));
}

// Makes created and removed directory entries durable. An empty dir means the current directory,
// and a failure to open or sync is ignored.
void syncDirectory(const std::string &dir) {
    oFileDescriptor directory(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.valid()) ::fsync(directory.get());
}

// True for any path stat accepts, a directory included.
bool exists(const std::string &path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// A size of 0 in the schema means the default, so getRefSegStart() returning 0 gives
// DEFAULT_SEG_SIZE.
std::uint32_t sizeOrDefault(unsigned long value) {
    return static_cast<std::uint32_t>(value != 0 ? value : oInterface::DEFAULT_SEG_SIZE);
}
}  // namespace

Migrator::Migrator(LoadedDatabase &loaded, MigrationPlan &migration, const SchemaFile &newSchema)
    : db(loaded), plan(migration), schema(newSchema), storage(loaded.database().handle().getStorage()) {
    oDomain *own = loaded.database().domain();
    // The domain's name when the database belongs to one, otherwise the database's own name; every
    // property record written later carries it.
    domain = own != nullptr ? own->getName().c_str() : loaded.database().name();
}

// Only classes that existed are counted, over the LIVE records of their old reference segment. A
// new class keeps the count the plan already holds.
void Migrator::countObjects() {
    const DatabaseFiles &files = db.files();
    for (MigrationPlan::ClassPlan &cls : plan.classes()) {
        if (cls.oldClass == nullptr) continue;
        unsigned long ref = ClassCatalog::refSegmentOf(cls.oldId);
        cls.objects = 0;
        // The bound on refSegments() makes a class whose segment is not in the files count 0.
        for (unsigned long n = 0; ref < files.refSegments().size() && n < files.entryCount(ref); ++n) {
            if (files.record(ref, n).state == DatabaseFiles::LIVE) ++cls.objects;
        }
    }
}

// Replaces a record through the storage, so within run() the write is part of the unit and is
// undone with it.
void Migrator::set(unsigned long ref, std::uint32_t number, const std::string &bytes) {
    d_Binary data(bytes.data(), bytes.size());
    storage->setRecord(ref, number, data);
}

// Adds to segment 0, the system dictionary, and returns the number the storage chose.
std::uint32_t Migrator::add(const std::string &bytes) {
    d_Binary data(bytes.data(), bytes.size());
    unsigned long number = 0;
    storage->addRecord(0, number, data);
    return static_cast<std::uint32_t>(number);
}

// Reads through db.files() like every read here, so a record set earlier in the unit still reads
// as it was. describeClass and writeList compare new bytes against this old value.
std::string Migrator::current(unsigned long ref, std::uint32_t number) const {
    DatabaseFiles::Record record = db.files().record(ref, number);
    if (record.state != DatabaseFiles::LIVE)
        throw Failure("record " + std::to_string(number) + " of the system dictionary cannot be read");
    return std::string(record.payload, record.size);
}

// The tool reads the files as they were when it opened them, so the records
// read here stay the old ones while the new ones are written.
void Migrator::convertRecords(bool write) {
    RecordConverter converter(plan, db.catalog(), schema);
    ClassRenumbering renumbering(plan, schema, db.files());
    const DatabaseFiles &files = db.files();
    ObjectDecoder decoder(files, db.catalog());
    for (const MigrationPlan::ClassPlan &cls : plan.classes()) {
        if (cls.oldClass == nullptr || cls.dropped) continue;
        // A class needs a pass even when it is not rewritten if any class is dropped (its
        // references must be checked), if a slot is RETARGET or if a new slot is a collection.
        bool checks = dropsClasses();
        for (std::size_t i = 0; i < cls.newSlots.size(); ++i) {
            checks =
                checks || cls.moves[i].fill == MigrationPlan::RETARGET || ClassCatalog::isCollection(cls.newSlots[i]);
        }
        if (!cls.rewrite && !checks) continue;
        unsigned long ref = ClassCatalog::refSegmentOf(cls.oldId);
        for (unsigned long n = 0; n < files.entryCount(ref); ++n) {
            DatabaseFiles::Record record = files.record(ref, n);
            if (record.state != DatabaseFiles::LIVE) continue;
            // The conversion can throw for a value that does not fit; this happens in verify too,
            // so both refuse the same records.
            std::string bytes = converter.convert(cls, record.payload, record.size, static_cast<std::uint32_t>(n));
            // What stays of the object may not refer to an object that goes.
            if (dropsClasses()) checkDroppedReferences(decoder, cls, bytes, static_cast<std::uint32_t>(n));
            ClassRenumbering::Blocks blocks;
            // Fills `blocks` with dictionary records to replace, number first, bytes second, for
            // the renumbered ids the object holds.
            renumbering.record(cls.newClass, bytes, blocks);
            // verify stops here, having converted and checked every record without writing.
            if (!write) continue;
            // Collections the conversion leaves out lose their blocks with them.
            deleteChains(converter.droppedCollections(cls, record.payload, record.size));
            for (const auto &block : blocks) set(0, block.first, block.second);
            // An unchanged record is not written and does not count in rewrittenCount.
            if (bytes.size() == record.size && bytes.compare(0, bytes.size(), record.payload, record.size) == 0)
                continue;
            set(ref, static_cast<std::uint32_t>(n), bytes);
            ++rewrittenCount;
        }
    }
}

// Last in the unit: a record header names the reference segment of its
// class, which is its class's place. Every record operation before this one
// still finds the segments in their old places.
void Migrator::moveRecordOwners() {
    const DatabaseFiles &files = db.files();
    for (const MigrationPlan::ClassPlan &cls : plan.classes()) {
        // Only classes whose id changes have records to move.
        if (cls.oldClass == nullptr || cls.dropped || cls.id == cls.oldId) continue;
        unsigned long from = ClassCatalog::refSegmentOf(cls.oldId), to = ClassCatalog::refSegmentOf(cls.id);
        for (unsigned long n = 0; n < files.entryCount(from); ++n) {
            // Entries are read from the storage, not from the files as opened.
            oRefSeg::Entry entry = storage->getRef(from)->readEntry(n);
            if (entry.inUse == 0) continue;
            oDataSeg *data = storage->getData(entry.dataSeg);
            // A reserved number has no record: its entry's position is another's.
            oDataSeg::Header header = data->readHeader(entry.position);
            // Only a header that names this entry's old segment, number and size is rewritten.
            if (header.refSeg != from || header.recordNo != n || header.size != entry.size) continue;
            // The header keeps the record's number and size and names the new segment `to`.
            data->writeHeader(entry.position, oDataSeg::Header::of(to, n, entry.size));
        }
    }
}

// A collection's blocks are records of its own: one dropped with its member
// would be left where nothing reaches it.
void Migrator::deleteChains(const std::vector<std::string> &collections) {
    // Each string is a collection's record; readChain follows its blocks, and each block is
    // deleted from segment 0.
    for (const std::string &collection : collections) {
        for (const DictionaryRecords::Block &block : DictionaryRecords::readChain(db.files(), collection.data()))
            storage->delRecord(0, block.number);
    }
}

bool Migrator::isDropped(const oObjectId &oid) const {
    // An invalid id, or one of another database (database not 0), is never dropped. Otherwise its
    // old class id is matched against the dropped classes.
    if (!oid.isValid() || oid.database != 0) return false;
    for (const MigrationPlan::ClassPlan &cls : plan.classes()) {
        if (cls.dropped && cls.oldId == oid.classId) return true;
    }
    return false;
}

bool Migrator::dropsClasses() const {
    for (const MigrationPlan::ClassPlan &cls : plan.classes()) {
        if (cls.dropped) return true;
    }
    return false;
}

void Migrator::checkDroppedReferences(ObjectDecoder &decoder, const MigrationPlan::ClassPlan &cls,
                                      const std::string &bytes, std::uint32_t number) const {
    // Cleared so that references from the previous record are not reported again.
    decoder.clear();
    decoder.decode(cls.newClass, bytes.data(), bytes.size(),
                   db.catalog().identifier(oObjectId{1, 0, cls.oldId, number}));
    for (const ObjectDecoder::Reference &reference : decoder.references()) {
        // The first reference to a dropped object ends the whole conversion.
        if (!isDropped(reference.oid)) continue;
        std::string target = db.catalog().identifier(reference.oid);
        throw Failure(reference.where + " = " + target + ", an object of the dropped class " +
                      target.substr(0, target.find('#')) + ": drop or change that reference first");
    }
}

void Migrator::deleteDroppedObjects() {
    const DatabaseFiles &files = db.files();
    ObjectDecoder decoder(files, db.catalog());
    for (const MigrationPlan::ClassPlan &cls : plan.classes()) {
        if (!cls.dropped) continue;
        unsigned long ref = ClassCatalog::refSegmentOf(cls.oldId);
        for (unsigned long n = 0; n < files.entryCount(ref); ++n) {
            DatabaseFiles::Record record = files.record(ref, n);
            if (record.state != DatabaseFiles::LIVE) continue;
            decoder.clear();
            // The record is still in its old layout, so it is decoded with the old class.
            decoder.decode(cls.oldClass, record.payload, record.size, std::string());
            // The blocks of its collections, embedded objects' included, go with it.
            for (std::uint32_t block : decoder.blocks()) storage->delRecord(0, block);
            // The blocks go first, while the object's record that found them is still there.
            storage->delRecord(ref, n);
        }
    }
}

std::vector<std::string> Migrator::droppedNames() const {
    std::vector<std::string> names;
    // Without dropped classes there is nothing to read.
    if (!dropsClasses()) return names;
    // Record 0 of segment 0 is the names dictionary.
    DatabaseFiles::Record dictionary = db.files().record(0, 0);
    if (dictionary.state != DatabaseFiles::LIVE) return names;
    for (const DictionaryRecords::Block &block : DictionaryRecords::readChain(db.files(), dictionary.payload)) {
        for (const std::string &entry : block.elements) {
            // The name starts after its 4-byte length and loses its last byte: a length of 5 gives
            // 4 bytes from offset 4.
            if (isNameOfDropped(entry)) names.push_back(entry.substr(4, Bytes::get32(entry.data()) - 1));
        }
    }
    return names;
}

bool Migrator::isNameOfDropped(const std::string &entry) const {
    // An entry is the name and the identifier, each after its length.
    std::uint32_t nameLength = entry.size() >= 4 ? Bytes::get32(entry.data()) : 0;
    // A 4-byte name length, the name, then a 4-byte length and an 8-byte identifier: nameLength 5
    // needs a 21-byte entry with the identifier in its last 8 bytes. An entry under 4 bytes reads
    // length 0 and is refused.
    return nameLength > 0 && entry.size() == 16 + static_cast<std::size_t>(nameLength) &&
           isDropped(Bytes::getId(entry.data() + entry.size() - 8));
}

void Migrator::rewriteNames() {
    DatabaseFiles::Record names = db.files().record(0, 0);
    // The head record must have exactly a collection's size before its total is patched below.
    if (names.state != DatabaseFiles::LIVE || names.size != DictionaryRecords::COLLECTION_SIZE)
        throw Failure("the names dictionary cannot be read");
    ClassRenumbering renumbering(plan, schema, db.files());
    std::string record(names.payload, names.size);
    std::vector<DictionaryRecords::Block> chain = DictionaryRecords::readChain(db.files(), record.data());
    // Counts the entries removed from every block, to lower the total once at the end.
    std::uint32_t unbound = 0;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        std::vector<std::string> kept;
        bool changed = false;
        for (const std::string &entry : chain[i].elements) {
            if (isNameOfDropped(entry)) {
                ++unbound;
                changed = true;
                continue;
            }
            kept.push_back(entry);
            // An entry too short to end in an identifier is kept untouched.
            if (entry.size() < Bytes::ID_SIZE) continue;
            // An entry ends with the identifier its name is bound to.
            char *at = &kept.back()[entry.size() - Bytes::ID_SIZE];
            oObjectId oid = Bytes::getId(at);
            oObjectId mapped = renumbering.map(oid);
            // Only a change of class id rewrites the entry; a mapping within the same class is
            // left as it is.
            if (mapped.classId == oid.classId) continue;
            DictionaryRecords::idBytes(mapped).copy(at, Bytes::ID_SIZE);
            changed = true;
        }
        if (!changed) continue;
        // As when a name is unbound, a block left empty stays in the chain.
        oObjectId next = i + 1 < chain.size()
                             ? DictionaryRecords::systemId(ClassCatalog::BLOCK_CLASS, chain[i + 1].number)
                             : oObjectId{0, 0, 0, 0};
        set(0, chain[i].number, DictionaryRecords::blockOf(next, kept));
    }
    // Unbinding nothing leaves the head record alone, even when ids changed.
    if (unbound == 0) return;
    // A total of 10 with 3 names unbound becomes 7.
    Bytes::put32(record, oCollectionClasses::COLLECTION_TOTAL,
                 Bytes::get32(record.data() + oCollectionClasses::COLLECTION_TOTAL) - unbound);
    set(0, 0, record);
}

std::string Migrator::writeList(const std::vector<std::uint32_t> &blocks, const std::vector<oObjectId> &elements) {
    // Blocks needed, rounded up: one element past a full block takes two, and no elements take
    // none.
    std::size_t count = (elements.size() + DictionaryRecords::BLOCK_SIZE - 1) / DictionaryRecords::BLOCK_SIZE;
    // The old blocks are reused in order, up to as many as are needed.
    std::vector<std::uint32_t> numbers(blocks.begin(), blocks.begin() + std::min(count, blocks.size()));
    while (numbers.size() < count) {
        unsigned long number = 0;
        // A number beyond the old blocks is reserved now and filled by confirmPos below, so every
        // block can name the next one before it is written.
        storage->reservePos(0, number);
        numbers.push_back(static_cast<std::uint32_t>(number));
    }
    for (std::size_t i = 0; i < count; ++i) {
        auto first = elements.begin() + i * DictionaryRecords::BLOCK_SIZE;
        auto last = i + 1 == count ? elements.end() : first + DictionaryRecords::BLOCK_SIZE;
        oObjectId next = i + 1 < count ? DictionaryRecords::systemId(ClassCatalog::BLOCK_CLASS, numbers[i + 1])
                                       : oObjectId{0, 0, 0, 0};
        std::string bytes = DictionaryRecords::blockRecord(next, std::vector<oObjectId>(first, last));
        d_Binary data(bytes.data(), bytes.size());
        // An index past the old blocks holds a number reserved above.
        if (i >= blocks.size())
            storage->confirmPos(0, numbers[i], data);
        else if (bytes != current(0, numbers[i]))
            storage->setRecord(0, numbers[i], data);
    }
    // Old blocks past `count` are deleted; an emptied list keeps none.
    for (std::size_t i = count; i < blocks.size(); ++i) storage->delRecord(0, blocks[i]);
    // An empty list has zero head and tail ids and a count of 0.
    if (count == 0) return DictionaryRecords::collectionRecord(oObjectId{0, 0, 0, 0}, oObjectId{0, 0, 0, 0}, 0);
    return DictionaryRecords::collectionRecord(
        DictionaryRecords::systemId(ClassCatalog::BLOCK_CLASS, numbers.front()),
        DictionaryRecords::systemId(ClassCatalog::BLOCK_CLASS, numbers.back()),
        static_cast<std::uint32_t>(elements.size()));
}

std::string Migrator::oldMemberName(const MigrationPlan::ClassPlan &cls, const std::string &member) const {
    // The class's own slots come last, after its bases'.
    for (std::size_t i = cls.newSlots.size(); i-- > 0;) {
        if (cls.newSlots[i].name != member) continue;
        int source = cls.moves[i].source;
        // A negative source is a slot with no old counterpart, so it gives the empty name.
        return source < 0 ? std::string() : cls.oldSlots[source].name;
    }
    return std::string();
}

void Migrator::describeClass(const MigrationPlan::ClassPlan &cls, const DictionaryRecords::List &classes,
                             DictionaryRecords::List &segments) {
    // The dictionary lists classes by id less FIRST_USER_CLASS. at() throws when the class is not
    // listed.
    std::uint32_t number = classes.elements.at(cls.id - ClassCatalog::FIRST_USER_CLASS).record;
    std::string old = current(0, number);
    std::string oldProperties = DictionaryRecords::value(old.data(), old.size(), DictionaryRecords::CLASS_PROPERTIES);
    DictionaryRecords::List properties = DictionaryRecords::readList(db.files(), oldProperties.data());
    std::map<std::string, std::uint32_t> described;  // old member name -> its sysProperty record
    for (const oObjectId &property : properties.elements) {
        std::string bytes = current(0, property.record);
        described[textOf(DictionaryRecords::value(bytes.data(), bytes.size(), DictionaryRecords::NAME))] =
            property.record;
    }
    std::vector<oObjectId> ids;
    const oArray<oMember *> &members = cls.newClass->getMembers();
    for (unsigned long i = 0, index = 0; i < members.getCount(); ++i) {
        // Only members of kind 0 are described as properties, and `index` counts only those.
        if (members[i]->getKind() != 0) continue;
        std::string bytes = DictionaryRecords::propertyRecord(members[i], index++, domain);
        auto kept = described.find(oldMemberName(cls, members[i]->getName().c_str()));
        std::uint32_t at;
        // A property found under its old name keeps its record number and is rewritten only if it
        // differs. Erasing it means each old property is reused once.
        if (kept == described.end()) {
            at = add(bytes);
        } else {
            at = kept->second;
            if (bytes != current(0, at)) set(0, at, bytes);
            described.erase(kept);
        }
        ids.push_back(DictionaryRecords::systemId(PROPERTY_CLASS, at));
    }
    // Old properties no new member took are deleted.
    for (const auto &dropped : described) storage->delRecord(0, dropped.second);
    // The list is rewritten only when the property ids change.
    std::string list = ids == properties.elements ? oldProperties : writeList(properties.blocks, ids);
    std::string bases = DictionaryRecords::value(old.data(), old.size(), DictionaryRecords::CLASS_BASES);
    std::vector<oObjectId> baseIds = baseIdsOf(cls, classes);
    DictionaryRecords::List oldBases = DictionaryRecords::readList(db.files(), bases.data());
    if (baseIds != oldBases.elements) bases = writeList(oldBases.blocks, baseIds);
    std::string bytes = DictionaryRecords::classRecord(cls.newClass, cls.id, list, bases);
    if (bytes != old) set(0, number, bytes);
    // Only a rename or a new id changes the segment's description.
    if (cls.oldName == cls.newName && cls.oldId == cls.id) return;
    std::uint32_t segment = segments.elements.at(cls.id - ClassCatalog::FIRST_USER_CLASS).record;
    std::string record = current(0, segment);
    // The path is the dictionary's segment directory plus the new name, ended by a NUL.
    std::map<unsigned long, std::string> path{{DictionaryRecords::SEGMENT_PATH, segmentDir + cls.newName + '\0'}};
    std::string segmentBytes =
        DictionaryRecords::withValues(record.data(), record.size(), DictionaryRecords::SEGMENT, path);
    // A segment's id moves with its class's place.
    Bytes::put16(&segmentBytes[0],
                 static_cast<std::uint16_t>(Bytes::get16(segmentBytes.data()) - (cls.oldId - cls.id)));
    set(0, segment, segmentBytes);
}

std::vector<oObjectId> Migrator::baseIdsOf(const MigrationPlan::ClassPlan &cls,
                                           const DictionaryRecords::List &classes) const {
    std::vector<oObjectId> bases;
    const oArray<oInterface *> &ownBases = cls.newClass->getBases();
    for (unsigned long i = 0; i < ownBases.getCount(); ++i) {
        for (const MigrationPlan::ClassPlan &other : plan.classes()) {
            // Bases are matched by the new class's pointer; a base with no plan contributes
            // nothing.
            if (other.newClass == ownBases[i])
                bases.push_back(classes.elements.at(other.id - ClassCatalog::FIRST_USER_CLASS));
        }
    }
    return bases;
}

void Migrator::dropClass(const MigrationPlan::ClassPlan &cls, DictionaryRecords::List &classes,
                         DictionaryRecords::List &segments) {
    // Indexed by the old id. updateDictionary drops classes in reverse plan order, so with the
    // plan in id order an erase never shifts a class still to be dropped.
    std::size_t index = cls.oldId - ClassCatalog::FIRST_USER_CLASS;
    if (index >= classes.elements.size() || index >= segments.elements.size())
        throw Failure("the system dictionary does not list class " + cls.oldName);
    std::uint32_t number = classes.elements[index].record;
    std::string record = current(0, number);
    // The property list owns its property records and blocks, but the base list owns only its
    // blocks: its elements are other classes' records.
    for (unsigned long slot : {DictionaryRecords::CLASS_PROPERTIES, DictionaryRecords::CLASS_BASES}) {
        std::string list = DictionaryRecords::value(record.data(), record.size(), slot);
        DictionaryRecords::List described = DictionaryRecords::readList(db.files(), list.data());
        if (slot == DictionaryRecords::CLASS_PROPERTIES) {
            for (const oObjectId &property : described.elements) storage->delRecord(0, property.record);
        }
        for (std::uint32_t block : described.blocks) storage->delRecord(0, block);
    }
    storage->delRecord(0, number);
    storage->delRecord(0, segments.elements[index].record);
    // Both lists shrink, so the classes after it take the lower indexes their new ids give.
    classes.elements.erase(classes.elements.begin() + static_cast<long>(index));
    segments.elements.erase(segments.elements.begin() + static_cast<long>(index));
}

void Migrator::addClass(const MigrationPlan::ClassPlan &cls, DictionaryRecords::List &classes,
                        DictionaryRecords::List &segments) {
    std::vector<oObjectId> ids;
    const oArray<oMember *> &members = cls.newClass->getMembers();
    // Each member of kind 0 gets a new property record.
    for (unsigned long i = 0, index = 0; i < members.getCount(); ++i) {
        if (members[i]->getKind() != 0) continue;
        ids.push_back(DictionaryRecords::systemId(
            PROPERTY_CLASS, add(DictionaryRecords::propertyRecord(members[i], index++, domain))));
    }
    // With no old blocks, writeList reserves every block it writes.
    std::string propertyList = writeList({}, ids);
    std::string baseList = writeList({}, baseIdsOf(cls, classes));
    std::uint32_t number = add(DictionaryRecords::classRecord(cls.newClass, cls.id, propertyList, baseList));
    // The new class's description is appended at the end of the list.
    classes.elements.push_back(DictionaryRecords::systemId(CLASS_CLASS, number));
    // The segment id is the list's size before appending: with 7 segments listed, the new one gets
    // 7.
    std::uint16_t segmentId = static_cast<std::uint16_t>(segments.elements.size());
    number = add(DictionaryRecords::segmentRecord(segmentId, segmentDir + cls.newName));
    segments.elements.push_back(DictionaryRecords::systemId(SEGMENT_CLASS, number));
}

void Migrator::updateDictionary() {
    const DatabaseFiles &files = db.files();
    DatabaseFiles::Record names = files.record(0, 0);
    if (names.state != DatabaseFiles::LIVE) throw Failure("the names dictionary cannot be read");
    ObjectDecoder decoder(files, db.catalog());
    // The names dictionary is decoded to find the reference bound to "sysSchema", which is the
    // dictionary's root record.
    decoder.collection(names.payload, names.size, 2, "names");
    oObjectId root{0, 0, 0, 0};
    for (const ObjectDecoder::Reference &ref : decoder.references()) {
        if (ref.where == "names[sysSchema]") root = ref.oid;
    }
    // A root of any other class, or none found (class id 0), means the dictionary cannot be used.
    if (root.classId != ClassCatalog::DATABASE_CLASS) throw Failure("the system dictionary cannot be read");
    std::string rootRecord = current(0, root.record);
    std::string classValue =
        DictionaryRecords::value(rootRecord.data(), rootRecord.size(), DictionaryRecords::DATABASE_CLASSES);
    std::string segmentValue =
        DictionaryRecords::value(rootRecord.data(), rootRecord.size(), DictionaryRecords::DATABASE_SEGMENTS);
    DictionaryRecords::List classes = DictionaryRecords::readList(files, classValue.data());
    DictionaryRecords::List segments = DictionaryRecords::readList(files, segmentValue.data());
    // Segments are named by the directory the database was created in and
    // the class: "D/N" as the root records it gives "D/".
    std::string created =
        textOf(DictionaryRecords::value(rootRecord.data(), rootRecord.size(), DictionaryRecords::NAME));
    std::string createdName;
    // Sets segmentDir, which describeClass and addClass use below.
    OpenDatabase::splitPath(created, segmentDir, createdName);
    bool listsChange = false;
    const std::vector<MigrationPlan::ClassPlan> &plans = plan.classes();
    // Drops come first, so the lists already have the new indexes when kept and new classes are
    // described.
    for (auto cls = plans.rbegin(); cls != plans.rend(); ++cls) {
        if (!cls->dropped) continue;
        dropClass(*cls, classes, segments);
        listsChange = true;
    }
    for (const MigrationPlan::ClassPlan &cls : plans) {
        if (cls.dropped) continue;
        if (cls.oldClass != nullptr) {
            describeClass(cls, classes, segments);
            continue;
        }
        addClass(cls, classes, segments);
        listsChange = true;
    }
    // Renames and changed classes rewrite only their own records; the root changes only when a
    // list gains or loses a class.
    if (!listsChange) return;
    // Both lists reuse their old blocks and return new head records for the root.
    std::map<unsigned long, std::string> lists{
        {DictionaryRecords::DATABASE_CLASSES, writeList(classes.blocks, classes.elements)},
        {DictionaryRecords::DATABASE_SEGMENTS, writeList(segments.blocks, segments.elements)}};
    set(0, root.record,
        DictionaryRecords::withValues(rootRecord.data(), rootRecord.size(), DictionaryRecords::DATABASE, lists));
}

void Migrator::makeFiles() {
    const std::string &dir = db.database().directory();
    for (const MigrationPlan::ClassPlan &cls : plan.classes()) {
        // A kept class with an unchanged name needs no files.
        if (cls.oldClass != nullptr && cls.oldName == cls.newName) continue;
        std::string base = dir + cls.newName;
        for (const MigrationPlan::ClassPlan &other : plan.classes()) {
            // The new name must not be another class's old name, whose files stay until
            // removeOldNames.
            if (other.oldClass != nullptr && other.oldName == cls.newName)
                throw Failure("class " + cls.newName + " would take the files of the class " + other.oldName +
                              " still has");
        }
        if (cls.oldClass == nullptr) {
            // Each path is recorded before its file is written.
            made.push_back(base + oRefSeg::ENTRY_SUFFIX);
            // A new class gets an entry file sized by its schema and an empty ghost file.
            writeSegmentFile(made.back(), sizeOrDefault(cls.newClass->getRefSegStart()),
                             sizeOrDefault(cls.newClass->getRefSegStep()));
            made.push_back(base + oRefSeg::GHOST_SUFFIX);
            writeSegmentFile(made.back(), 0, GHOST_STEP);
            continue;
        }
        // A renamed class keeps its files: they get the new name beside the old one.
        for (const char *extension : {oRefSeg::ENTRY_SUFFIX, oRefSeg::GHOST_SUFFIX}) {
            std::string to = base + extension;
            // link fails when the name exists, so a file left by a stopped migration is removed
            // first.
            if (exists(to)) ::unlink(to.c_str());
            // A hard link: both names share one file until removeOldNames unlinks the old one.
            if (::link((dir + cls.oldName + extension).c_str(), to.c_str()) != 0)
                throw Failure("cannot name " + to + ": " + std::strerror(errno));
            made.push_back(to);
        }
    }
    // The new names are on disk before the unit begins.
    syncDirectory(dir);
}

void Migrator::removeMade() {
    // Unlink errors are ignored; what was made is removed as far as it can be.
    for (const std::string &path : made) ::unlink(path.c_str());
    made.clear();
}

void Migrator::removeOldNames() {
    const std::string &dir = db.database().directory();
    for (const MigrationPlan::ClassPlan &cls : plan.classes()) {
        // Renamed and dropped classes lose their old names. A renamed class's data stays under its
        // new name, while a dropped class's files go.
        if (cls.oldClass == nullptr || (cls.oldName == cls.newName && !cls.dropped)) continue;
        ::unlink((dir + cls.oldName + oRefSeg::ENTRY_SUFFIX).c_str());
        ::unlink((dir + cls.oldName + oRefSeg::GHOST_SUFFIX).c_str());
    }
    syncDirectory(dir);
}

// Runs the same conversion and checks as run() without writing.
void Migrator::verify() { convertRecords(false); }

void Migrator::run() {
    // Files are made outside the unit; if this throws, removeMade is not called.
    makeFiles();
    try {
        // The unit's steps run in this order. A throw inside leaves the storage as it was before
        // the unit.
        StorageUnit::run(*storage, [this] {
            convertRecords(true);
            if (dropsClasses()) {
                deleteDroppedObjects();
                rewriteNames();
            }
            updateDictionary();
            moveRecordOwners();
        });
    } catch (...) {
        // On any failure the files and links made for the new names go too, and the failure is
        // passed on.
        removeMade();
        throw;
    }
    // After success the made files are kept, so a later removeMade touches nothing.
    made.clear();
    // Old names are removed only after the unit has finished.
    removeOldNames();
}
