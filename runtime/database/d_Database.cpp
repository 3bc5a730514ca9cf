/*
 * Keeps one application handle on a database: open and create check the environment and leave the
 * file work to oDatabaseFiles, and close leaves it to the object manager and clears the handle.
 * Every name operation passes through dictionary(), which needs a current transaction and an open
 * handle.
 */
#include "database/d_Database.h"

#include <vector>

#include "core/d_Error.h"
#include "database/oDatabaseFiles.h"
#include "database/oSchema.h"
#include "database/oTalvor.h"
#include "objects/d_Transaction.h"
#include "objects/oObjectManager.h"
#include "schema/oInterface.h"
#include "schema/oInterfaceManager.h"
#include "storage/oStorage.h"

namespace {
void requireEnvironment() {
    if (!oTalvor::isReady()) d_Error::raise(d_Error_NotInitialized);
}

// A reference that names an object: a valid identifier or a pointer.
bool bindsObject(const d_Ref_Any &ref) { return ref.get_oid().isValid() || ref.get_pointer() != nullptr; }

}  // namespace

// Namespace-scope definitions of the in-class constants, needed wherever one is odr-used.
const std::uint16_t d_Database::dict_recId;
const int d_Database::DEFAULT_RETRIES;
const int d_Database::DEFAULT_RETRY_DELAY;

d_Database::d_Database()
    : storage(nullptr),
      retries(DEFAULT_RETRIES),
      retryDelay(DEFAULT_RETRY_DELAY),
      recovered(false),
      busyTimeout(oLockFile::DEFAULT_BUSY_TIMEOUT_MS),
      access(not_open) {}

// A raised d_Error pointer is deleted so no exception leaves the destructor.
d_Database::~d_Database() {
    try {
        close();
    } catch (d_Error *error) {
        delete error;
    }
}

void d_Database::open(const char *path, access_status status) {
    requireEnvironment();
    if (storage != nullptr) {
        d_Error::raise(d_Error_DatabaseOpen, " (", path, ").");
    }
    // Set before opening because openDatabase reads it: read_only marks the storage and exclusive
    // asks for an exclusive file lock; not_open is taken as read_write.
    access = status == not_open ? read_write : status;
    try {
        if (oDatabaseFiles::openDatabase(this, path, retries, retryDelay) == nullptr) {
            d_Error::raise(d_Error_DatabaseOpenFailed, " <", path, ">");
        }
    } catch (d_Error *) {
        // Any failure, the 3100 above included, leaves the handle closed.
        access = not_open;
        throw;
    }
}

// openDatabase and createDatabase give a new storage this value; an open storage takes it at once.
void d_Database::set_busy_timeout(unsigned long milliseconds) {
    busyTimeout = milliseconds;
    if (storage != nullptr) storage->setBusyTimeout(milliseconds);
}

void d_Database::hold_snapshot() {
    if (storage == nullptr) d_Error::raise(d_Error_DatabaseClosed);
    oObjectManager::getInstance()->holdStorage(storage);
}

void d_Database::release_snapshot() {
    if (storage != nullptr) oObjectManager::getInstance()->releaseStorage(storage);
}

void d_Database::create(d_Project &, const char *path, unsigned long dataStart, unsigned long dataStep,
                        unsigned long refStart, unsigned long refStep) {
    requireEnvironment();
    if (storage != nullptr) {
        d_Error::raise(d_Error_DatabaseOpen, "<", path, ">");
    }
    // Null means no domain is registered under the database's name.
    if (oDatabaseFiles::createDatabase(this, path, dataStart, dataStep, refStart, refStep) == nullptr) {
        d_Error::raise(d_Error_DatabaseCreateFailed);
    }
}

// Closing twice does nothing; with the object manager gone only the handle's fields are reset, and
// the cleared references are bound afresh by the next open.
void d_Database::close() {
    if (storage == nullptr) return;
    oObjectManager *manager = oObjectManager::getInstance();
    if (manager != nullptr) manager->closeDatabase(this);
    storage = nullptr;
    access = not_open;
    names.clear();
    schema.clear();
}

void d_Database::check_dictionary() {
    d_Transaction *tx = d_Transaction::current();
    if (tx == nullptr) d_Error::raise(d_Error_TransactionNotOpen);
    if (storage == nullptr) d_Error::raise(d_Error_DatabaseClosed);
    // A pointer left from an earlier transaction is not followed: the
    // dictionary is loaded again within this one.
    if (tx->requestObject(names.get_oid()) == nullptr) names = d_Ref<Names>(names.get_oid());
}

d_Database::Names *d_Database::dictionary() {
    check_dictionary();
    return names.operator->();
}

void d_Database::set_object_name(const d_Ref_Any &object, const char *name) {
    Names *dict = dictionary();
    d_String key(name);
    // The found entry is read at the dictionary's cursor; a name bound to a null reference counts
    // as free and is bound over.
    if (dict->contains_key(key) && bindsObject(dict->get_cursor().current_element()->value)) {
        d_Error::raise(d_Error_NameNotUnique, " (", name, ")");
    }
    dict->bind(key, object);
}

void d_Database::rename_object(const char *oldName, const char *newName) {
    Names *dict = dictionary();
    d_String oldKey(oldName);
    if (newName != nullptr) {
        d_String newKey(newName);
        if (dict->contains_key(newKey) && bindsObject(dict->get_cursor().current_element()->value)) {
            d_Error::raise(d_Error_NameNotUnique, " (", newName, ")");
        }
        // Checked after the new name, so a taken new name is reported even when oldName is free.
        if (!dict->contains_key(oldKey)) {
            d_Error::raise(d_Error_ElementNotFound, " (", oldName, ").");
        }
        d_Ref_Any bound = dict->get_cursor().current_element()->value;
        dict->bind(newKey, bound);
    }
    // Asked again so the cursor stands on oldKey rather than where bind left it; with a null
    // newName a free oldName is ignored.
    if (dict->contains_key(oldKey)) dict->remove_at(dict->get_cursor());
}

d_Ref_Any d_Database::lookup_object(const char *name) {
    Names *dict = dictionary();
    if (!dict->contains_key(d_String(name))) return d_Ref_Any();
    return dict->get_cursor().current_element()->value;
}

// Null when the interface manager, the open domain or the class is missing; the memory is sized by
// the class's embedded size.
d_Object *d_Database::newObject(const char *className) {
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    oDomain *domain = getDomain();
    oInterface *iface =
        registry == nullptr || domain == nullptr ? nullptr : registry->searchInterface(domain, className);
    if (iface == nullptr) return nullptr;
    return static_cast<d_Object *>(d_Object::operator new(iface->getEmbeddedSize(), this, className));
}

void d_Database::forgetNamesOf(const oObjectId &oid) {
    // Only objects of the database's own classes can be reached by name from
    // an application; the System classes' objects (collection blocks among
    // them, deleted while a dictionary changes) are never looked at.
    if (oid.classId < oInterfaceManager::START_USER_CLASSES) return;
    oObjectManager *manager = oObjectManager::getInstance();
    // The database is found by the identifier's database id; no object manager, an unknown id or a
    // closed handle leaves nothing to unbind.
    d_Database *db = manager == nullptr ? nullptr : manager->getDatabase(oid.database);
    if (db == nullptr || db->storage == nullptr) return;
    Names *dict = db->dictionary();
    std::vector<d_String> bound;
    d_Iterator<Names::entry_type> it = dict->create_iterator();
    for (Names::entry_type entry; it.next(entry);) {
        if (entry.value.get_oid() == oid) bound.push_back(entry.key);
    }
    // Keys are removed only after the walk, so the iterator never runs over a changing dictionary.
    for (const d_String &key : bound) {
        if (dict->contains_key(key)) dict->remove_at(dict->get_cursor());
    }
}

d_String d_Database::getName() const { return storage == nullptr ? d_String("") : storage->getName(); }

oDomain *d_Database::getDomain() const { return storage == nullptr ? nullptr : storage->getDomain(); }

// Used by the next open: retries below one fail at once, and locked files are tried up to retries
// times, delay milliseconds apart.
void d_Database::set_retry(int newRetries, int delay) {
    retries = newRetries;
    retryDelay = delay;
}
