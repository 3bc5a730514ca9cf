// Creating a database as a directory of segment files and opening one by the
// segments its dictionary lists. The object manager beneath keeps the open
// storages and the handles on them.
//
// Files of the database at path D + N (D keeps its separator; N names the
// class domain and no file):
//
//   D System.erd / .erg   reference segment 0: every object of a System class
//                         (names dictionary as record 0, the dictionary of
//                         the database, collection blocks)
//   D System.edd / .edh   data segment 0: the records of every object
//   D <class>.erd / .erg  the reference segment of each class of domain N
//
// While a process has the database open it holds an exclusive advisory lock
// on D System.erd: a second process meets 2402 and opening retries.
//
// A database gives each record number once: a deleted number is never handed
// to a later object, so that a reference kept past a deletion fails as
// deleted instead of reaching whichever object came next. The files are
// those of a storage that hands numbers out again, so a database written by
// an earlier release opens as it is and follows the same rule from then on.

#include "database/oDatabaseFiles.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "collections/d_Dictionary.h"
#include "collections/oCollectionClasses.h"
#include "core/d_Error.h"
#include "core/oLittleEndian.h"
#include "core/oMutex.h"
#include "core/oPath.h"
#include "database/d_Database.h"
#include "database/oSchema.h"
#include "objects/d_Transaction.h"
#include "objects/oObjectManager.h"
#include "schema/oDomain.h"
#include "schema/oInterface.h"
#include "schema/oInterfaceManager.h"
#include "schema/oStreamable.h"
#include "storage/oJournal.h"
#include "storage/oStorage.h"

namespace {
// Every step of creating or opening holds the lock of the object manager, so
// that two handles opening one path at once share one storage.
#ifndef TALVOR_SINGLE_THREAD
#define TALVOR_HOLD_STORAGES(manager) oMutexGuard storagesHeld((manager)->storageLock())
#else
#define TALVOR_HOLD_STORAGES(manager) static_cast<void>(manager)
#endif

const char *const SCHEMA_NAME = "sysSchema";

// A segment's files in the directory of the database being opened. The
// dictionary records each segment by the path it was created with, which
// holds the directory as the creating process spelt it (relative to its
// working directory, or the folder the database was copied from): only the
// last component names the files.
d_String ownFile(const d_String &dir, const d_String &recorded) {
    d_String recordedDir;
    d_String base;
    oPath::split(recorded, recordedDir, base);
    return dir + base;
}

// The last component of a path.
d_String lastComponent(const d_String &path) {
    d_String dir;
    d_String name;
    oPath::split(path, dir, name);
    return name;
}

// ---- reading a database's name straight from its System files ----

// The length word before each element of a block, and before the key and
// the value of a names dictionary's entry.
const unsigned long LENGTH = oStreamable::ELEMENT_LENGTH_SIZE;

// The identifier stored at `at` of a record: valid byte, database, class,
// record number.
bool storedId(const d_Binary &record, unsigned long at, unsigned long &number) {
    if (record.getLength() < at + sizeof(oObjectId) || record.data()[at + offsetof(oObjectId, valid)] == 0) {
        return false;
    }
    number = oLittleEndian::get32(record.data() + at + offsetof(oObjectId, record));
    return true;
}

// The record number bound to `key` in the names dictionary (record 0 of
// reference segment 0), following its chain of blocks. An entry of a block
// is its length, then the key (its length, its text with the NUL) and the
// value (its length, an identifier).
bool boundRecord(const oStorage &system, const char *key, unsigned long &found) {
    d_Binary names;
    unsigned long block = 0;
    if (!system.getRecord(0, d_Database::dict_recId, names) ||
        !storedId(names, oCollectionClasses::COLLECTION_HEAD, block)) {
        return false;
    }
    for (unsigned long walked = 0; walked < 1000000; ++walked) {
        d_Binary record;
        if (!system.getRecord(0, block, record) || record.getLength() < oCollectionClasses::BLOCK_FIXED_SIZE) {
            return false;
        }
        const char *elements = record.data() + oCollectionClasses::BLOCK_ELEMENTS;
        unsigned long at = oLittleEndian::get32(elements + oStreamable::DESCRIPTOR_OFFSET);
        unsigned long end = at + oLittleEndian::get32(elements + oStreamable::DESCRIPTOR_LENGTH);
        if (end > record.getLength() || at > end) return false;
        while (end - at >= 2 * LENGTH) {
            unsigned long keyLength = oLittleEndian::get32(record.data() + at + LENGTH);
            const char *text = record.data() + at + 2 * LENGTH;
            unsigned long value = at + 2 * LENGTH + keyLength + LENGTH;
            if (keyLength == 0 || value + sizeof(oObjectId) > end) return false;
            if (std::string(text, keyLength - 1) == key) return storedId(record, value, found);
            at += LENGTH + oLittleEndian::get32(record.data() + at);
        }
        if (!storedId(record, oCollectionClasses::BLOCK_NEXT, block)) return false;
    }
    return false;
}

// The name recorded in the dictionary root of the database in `dir`.
d_String recordedName(const d_String &dir) {
    oStorage system;
    system.openRef(dir + oStorage::SYSTEM_SEGMENT);
    system.openData(dir + oStorage::SYSTEM_SEGMENT);
    unsigned long root = 0;
    d_Binary record;
    if (!boundRecord(system, SCHEMA_NAME, root) || !system.getRecord(0, root, record) ||
        record.getLength() < oStreamable::DESCRIPTOR_SIZE) {
        return d_String("");
    }
    // The name is the root's first member: its descriptor opens the record.
    unsigned long at = oLittleEndian::get32(record.data() + oStreamable::DESCRIPTOR_OFFSET);
    unsigned long length = oLittleEndian::get32(record.data() + oStreamable::DESCRIPTOR_LENGTH);
    if (length == 0 || at > record.getLength() || length > record.getLength() - at) return d_String("");
    // The text ends at its NUL, which c_str() keeps.
    return d_String(std::string(record.data() + at, length).c_str());
}

// A directory holds one database: creating or opening `name` where the
// files of another database lie would mix the two.
void refuseOtherDatabase(const char *path, const d_String &dir, const d_String &name,
                         long kind = d_Error_DatabaseCreateFailed) {
    d_String other = oDatabaseFiles::folderDatabase(dir);
    if (other.empty() || other == name) return;
    const char *what =
        kind == d_Error_DatabaseCreateFailed ? "Cannot create the database." : "Cannot open the database.";
    try {
        d_Error::raise(d_Error_DatabaseExists, " <", other, ">: the folder <", dir.empty() ? d_String("./") : dir,
                       "> holds the database ", other, ", and a folder holds one database.");
    } catch (d_Error *cause) {
        d_Error::raise(kind, d_Error::Owned(cause), " <", path, ">. ", what);
    }
}

// Classes of a domain in class-id order.
std::vector<oInterface *> classesOf(oDomain *domain) {
    std::vector<oInterface *> classes;
    for (unsigned long slot = 0; domain != nullptr && slot < domain->getCount(); ++slot) {
        oInterface *iface = domain->getInterface(static_cast<unsigned short>(slot));
        if (iface != nullptr && iface->get_kind() == 1) classes.push_back(iface);
    }
    return classes;
}

// The dictionary objects of a new database, stored within one transaction:
// the names dictionary first (record 0), the root, the segments and the
// class descriptions.
void writeDictionary(d_Database *db, const d_String &dir, oDomain *domain, unsigned long dataStart,
                     unsigned long dataStep, unsigned long refStart, unsigned long refStep) {
    d_Transaction tx;
    tx.begin();
    d_Database::Names *dict = new (db, "d_Dictionary") d_Database::Names();
    db->getNames() = d_Ref<d_Database::Names>(dict);
    sysDatabase *root = new (db, "sysDatabase") sysDatabase(db);
    db->getSchema() = d_Ref<sysDatabase>(root);
    root->add_refSeg(dir + oStorage::SYSTEM_SEGMENT, refStart, refStep, false);
    root->add_dataSeg(dir + oStorage::SYSTEM_SEGMENT, dataStart, dataStep, false);
    tx.checkpoint();
    db->getNames().refresh();
    db->getSchema().refresh();
    std::vector<oInterface *> classes = classesOf(domain);
    for (unsigned long k = 0; k < classes.size(); ++k) {
        // Reference segment k + 1 must be the class's own.
        if (oInterfaceManager::getRefId(classes[k]->getId()) != k + 1) d_Error::raise(d_Error_DatabaseClassCreate);
        root->add_refSeg(dir + classes[k]->getName(), classes[k]->getRefSegStart(), classes[k]->getRefSegStep(),
                         true);
    }
    db->set_object_name(d_Ref_Any(root), SCHEMA_NAME);
    root->create();
    tx.commit();
}

// The names dictionary of a database: record dict_recId of reference
// segment 0.
d_Ref<d_Database::Names> namesOf(const oStorage *storage) {
    return d_Ref<d_Database::Names>(oObjectId{1, static_cast<std::uint8_t>(storage->getId()),
                                              oCollectionClasses::DICTIONARY_ID, d_Database::dict_recId});
}

// Reads the dictionary of a database being opened and registers its classes
// in the domain named `domain`.
void readDictionary(d_Database *db, oStorage *storage, const d_String &dir, const d_String &domain, int retries,
                    int delay) {
    d_Transaction tx;
    tx.begin();
    db->getNames() = namesOf(storage);
    oDatabaseFiles::loadSegments(db, dir, retries, delay);
    db->getSchema()->load(domain);
    tx.commit();
}
}  // namespace

d_String oDatabaseFiles::folderDatabase(const d_String &dir) {
    try {
        return lastComponent(recordedName(dir));
    } catch (d_Error *error) {
        delete error;
        return d_String("");
    }
}

oStorage *oDatabaseFiles::createDatabase(d_Database *db, const char *path, unsigned long dataStart,
                                         unsigned long dataStep, unsigned long refStart, unsigned long refStep) {
    oObjectManager *manager = oObjectManager::getInstance();
    TALVOR_HOLD_STORAGES(manager);
    d_String dir;
    d_String name;
    oPath::split(d_String(path), dir, name);
    if (manager->getStorage(d_String(path)) != nullptr) {
        d_Error::raise(d_Error_DatabaseExists, " <", path, ">. Database already exist.");
    }
    oDomain *domain = oInterfaceManager::getInstance()->searchDomain(name.c_str());
    if (domain == nullptr) return nullptr;
    refuseOtherDatabase(path, dir, name);
    std::unique_ptr<oStorage> created(new oStorage());
    oStorage *storage = created.get();
    created->setNumbersGivenOnce(true);
    try {
        created->create(name.c_str(), dir, domain, dataStart, dataStep, refStart, refStep);
        // Before any file is truncated: another process may be using them.
        created->setBusyTimeout(db->get_busy_timeout());
        created->lockFiles(dir, true, true);
        created->openJournal(dir);
        db->setStorage(storage);
        manager->addStorage(storage);
        created.release();
        manager->addHandle(db, storage);
        writeDictionary(db, dir, domain, dataStart, dataStep, refStart, refStep);
        storage->shareFiles();
    } catch (d_Error *cause) {
        if (created == nullptr) manager->discardStorage(storage, nullptr);
        db->setStorage(nullptr);
        db->getNames().clear();
        db->getSchema().clear();
        domain->setStorage(nullptr);
        d_Error::raise(d_Error_DatabaseCreateFailed, d_Error::Owned(cause), " <", path,
                       ">. Cannot create the database.");
    }
    return storage;
}

oStorage *oDatabaseFiles::openDatabase(d_Database *db, const char *path, int retries, int delay) {
    oObjectManager *manager = oObjectManager::getInstance();
    TALVOR_HOLD_STORAGES(manager);
    d_String dir;
    d_String name;
    oPath::split(d_String(path), dir, name);
    if (oStorage *shared = manager->getStorage(d_String(path))) {
        shared->addOpen();
        db->setStorage(shared);
        d_Database *first = manager->handleOf(shared);
        manager->addHandle(db, shared);
        db->getNames() = namesOf(shared);
        if (first != nullptr) db->getSchema() = d_Ref<sysDatabase>(first->getSchema().get_oid());
        return shared;
    }
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    refuseOtherDatabase(path, dir, name, d_Error_DatabaseOpenFailed);
    if (registry->searchDomain(name.c_str()) != nullptr) {
        // Where no database lies, that is the error to tell, not the name
        // a database open elsewhere already has.
        if (::access(oStorage::systemFile(dir).c_str(), F_OK) != 0) {
            d_Error::raise(d_Error_DatabaseOpenFailed, " <", path, ">. There is no database at <", path, ">.");
        }
        // The classes of a database are registered under its name, once.
        try {
            d_Error::raise(d_Error_DatabaseExists, " <", name,
                           ">: a database of this name is open from another folder.");
        } catch (d_Error *cause) {
            d_Error::raise(d_Error_DatabaseOpenFailed, d_Error::Owned(cause), " <", path,
                           ">. Cannot open the database.");
        }
    }
    oDomain *domain = registry->createDomain(name.c_str(), oInterfaceManager::START_USER_CLASSES);
    std::unique_ptr<oStorage> opened(new oStorage());
    opened->setNumbersGivenOnce(true);
    if (domain == nullptr || !opened->open(path, domain)) {
        if (domain != nullptr) registry->deleteDomain(path);
        d_Error::raise(d_Error_DatabaseOpenFailed, " <", path, ">. Cannot open the storage.");
    }
    opened->setBusyTimeout(db->get_busy_timeout());
    opened->setReadOnly(db->get_access() == d_Database::read_only);
    db->setStorage(opened.get());
    try {
        manager->addStorage(opened.get());
    } catch (d_Error *cause) {
        db->setStorage(nullptr);
        registry->deleteDomain(path);
        d_Error::raise(d_Error_DatabaseOpenFailed, d_Error::Owned(cause), " <", path,
                       ">. Cannot register the storage.");
    }
    oStorage *storage = opened.release();
    manager->addHandle(db, storage);
    try {
        readDictionary(db, storage, dir, name, retries, delay);
    } catch (d_Error *cause) {
        d_Error::raise(d_Error_DatabaseOpenFailed, d_Error::Owned(cause), " <", path, ">. Cannot open the database.");
    }
    return storage;
}

// A journal is only on disk while a commit runs; one found at opening was
// left by a process that stopped in its commit, and opening the journal
// plays it back and removes it.
void oDatabaseFiles::openJournal(d_Database *db, const d_String &dir) {
    d_String journal = dir + oJournal::FILE_NAME;
    bool left = ::access(journal.c_str(), F_OK) == 0;
    db->getStorage()->openJournal(dir);
    db->setRecoveredCommit(left && ::access(journal.c_str(), F_OK) != 0);
}

void oDatabaseFiles::loadSegments(d_Database *db, d_String dir, int retries, int delay) {
    oStorage *storage = db->getStorage();
    if (retries <= 0) {
        d_Error::raise(d_Error_SegmentOpen, " (no attempt to open ", dir, oStorage::SYSTEM_SEGMENT, ": retry count ",
                       static_cast<long>(retries), ").");
    }
    for (int attempt = 1;; ++attempt) {
        try {
            storage->lockFiles(dir, false, db->get_access() == d_Database::exclusive);
            if (storage->holdsLock()) openJournal(db, dir);
            storage->openRef(dir + oStorage::SYSTEM_SEGMENT);
            break;
        } catch (d_Error *error) {
            if (attempt >= retries || !error->contains(d_Error_FileLocked)) throw;
            delete error;
            usleep(static_cast<useconds_t>(delay > 0 ? delay : 0) * 1000U);
        }
    }
    storage->openData(dir + oStorage::SYSTEM_SEGMENT);
    d_Ref_Any root = db->lookup_object(SCHEMA_NAME);
    db->getSchema() = d_Ref<sysDatabase>(root);
    sysDatabase *schema = db->getSchema().operator->();
    d_Iterator<d_Ref<sysSegment> > refs = schema->refSegs.create_iterator();
    for (d_Ref<sysSegment> segment; refs.next(segment);) storage->openRef(ownFile(dir, segment->path));
    d_Iterator<d_Ref<sysSegment> > data = schema->dataSegs.create_iterator();
    for (d_Ref<sysSegment> segment; data.next(segment);) storage->openData(ownFile(dir, segment->path));
}
