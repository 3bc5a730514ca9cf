/*
 * Writes and reads the dictionary a database keeps about itself. At creation, create describes
 * each class of the storage's domain as a sysClass with its sysProperty records, and extra
 * segments are listed as sysSegment objects. At opening, load rebuilds each stored class and
 * registers it in the domain. Only after every class is registered does it resolve reference
 * members by name, so self and forward references find their targets. d_activate rebinds a stored
 * root to its handle through the database number in its oid.
 */
#include "database/oSchema.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/d_Error.h"
#include "database/d_Database.h"
#include "objects/oObjectManager.h"
#include "schema/oClass.h"
#include "schema/oDomain.h"
#include "schema/oInterface.h"
#include "schema/oInterfaceManager.h"
#include "schema/oProperty.h"
#include "storage/oStorage.h"

namespace {
// Every element of a varray of references, loaded; an element that cannot be
// loaded raises the load's error, a null element 1016.
template <class T>
std::vector<T *> loadAll(const d_Varray<d_Ref<T> > &list) {
    std::vector<T *> loaded;
    d_Iterator<d_Ref<T> > it = list.create_iterator();
    d_Ref<T> element;
    while (it.next(element)) {
        // ptr() loads the element. The vector keeps the varray's order, which load relies on for
        // class order and rebuildClass for property order.
        T *object = element.ptr();
        if (object == nullptr) d_Error::raise(d_Error_RefNull);
        loaded.push_back(object);
    }
    return loaded;
}

// The full name of a property's embedded type, "domain::interface", or empty.
d_String embeddedName(const oProperty *p) {
    const oInterface *embedded = p->getEmbeddedInterface();
    // An embedded type without a domain gives an empty name, so resolveReferences later skips that
    // property.
    if (embedded == nullptr || embedded->getDomain() == nullptr) return d_String("");
    return embedded->getDomain()->getName() + "::" + embedded->getName();
}

// A class rebuilt from its stored description, not yet registered.
std::unique_ptr<oClass> rebuildClass(sysClass &stored, oStorage *storage) {
    std::unique_ptr<oClass> cls(new oClass(stored.name.c_str()));
    std::vector<sysClass *> bases = loadAll(stored.bases);
    // Only a stored class without bases is marked persistent here.
    if (bases.empty()) cls->makePersistent();
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    for (sysClass *base : bases) {
        // Bases are looked up by name among the storage's classes; because a base is stored before
        // the classes derived from it, load has already registered it.
        oInterface *found = registry->searchInterface(storage, base->name.c_str());
        // A base that no longer resolves is left out.
        if (found != nullptr && found->get_kind() == 1) cls->addBase(static_cast<oClass *>(found));
    }
    for (sysProperty *property : loadAll(stored.properties)) {
        // A stored type at or past TYPE_COUNT cannot be cast to oMember::types, so it raises the
        // class-create error naming both the class and the property.
        if (property->type >= oMember::TYPE_COUNT) {
            d_Error::raise(d_Error_DatabaseClassCreate, " (class=", stored.name, ", property=", property->name, ").");
        }
        cls->addProperty(property->name.c_str(), static_cast<oMember::types>(property->type),
                         property->pers ? oMember::PERSISTENT : oMember::TRANSIENT, property->emb);
    }
    return cls;
}
}  // namespace

sysDatabase::sysDatabase() : id(0), db(nullptr) {}

sysDatabase::sysDatabase(d_Database *handle) : id(0), db(handle) {
    oStorage *own = storage();
    if (own == nullptr) return;
    // The root copies the storage's name and narrows its id to 16 bits.
    name = own->getName();
    id = static_cast<std::uint16_t>(own->getId());
}

oStorage *sysDatabase::storage() const {
    oStorage *own = db == nullptr ? nullptr : db->getStorage();
    if (own != nullptr) return own;
    // The error reports the database number from this object's own oid, not from the handle.
    d_Error::raise(d_Error_StorageNotFound, " id=", static_cast<unsigned long>(get_oid().database));
}

void sysDatabase::d_activate() {
    oObjectManager *manager = oObjectManager::getInstance();
    // A stored root comes back without a handle; it is found by the database number in its oid,
    // and stays null when there is no object manager.
    db = manager == nullptr ? nullptr : manager->getDatabase(get_oid().database);
}

void sysDatabase::d_deactivate() {
    // Only the strings and the three varrays are emptied; the sysClass and sysSegment objects they
    // refer to are not touched here.
    name = d_String("");
    classes.d_deactivate();
    refSegs.d_deactivate();
    dataSegs.d_deactivate();
}

sysSegment *sysDatabase::recordSegment(d_Varray<d_Ref<sysSegment> > &list, const d_String &path) {
    // The new segment's id is the list's size before insertion: with two segments already listed,
    // the third gets id 2. Ids count per list, so the reference and data lists each start at 0.
    sysSegment *segment = new (db, "sysSegment") sysSegment(path, static_cast<unsigned short>(list.cardinality()));
    if (segment == nullptr) d_Error::raise(d_Error_OutOfMemory);
    mark_modified();
    list.insert_element(d_Ref<sysSegment>(segment));
    return segment;
}

void sysDatabase::add_refSeg(d_String path, unsigned long start, unsigned long step, bool record) {
    // The storage segment is created first; if that raises, nothing is recorded.
    storage()->addRef(path, start, step);
    if (record) recordSegment(refSegs, path);
}

void sysDatabase::add_dataSeg(d_String path, unsigned long start, unsigned long step, bool record) {
    storage()->addData(path, start, step);
    if (record) recordSegment(dataSegs, path);
}

void sysDatabase::create() {
    mark_modified();
    oDomain *domain = storage()->getDomain();
    // Slots run in class-id order. Empty slots and interfaces of a kind other than 1 are skipped,
    // so stored order follows class ids.
    for (unsigned long slot = 0; domain != nullptr && slot < domain->getCount(); ++slot) {
        oInterface *iface = domain->getInterface(static_cast<unsigned short>(slot));
        if (iface == nullptr || iface->get_kind() != 1) continue;
        sysClass *described = new (db, "sysClass") sysClass(db, this, static_cast<oClass *>(iface));
        if (described == nullptr) d_Error::raise(d_Error_OutOfMemory);
        classes.insert_element(d_Ref<sysClass>(described));
    }
}

void sysDatabase::load(d_String domain) {
    oStorage *own = storage();
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    // Each rebuilt class is kept with its description so that the second pass can reach both.
    std::vector<std::pair<oClass *, sysClass *> > registered;
    for (sysClass *stored : loadAll(classes)) {
        std::unique_ptr<oClass> cls = rebuildClass(*stored, own);
        // The class is released from the unique_ptr only after registration succeeds, so a
        // rejected class is freed when the error unwinds.
        if (!registry->registerInterface(domain.c_str(), cls.get())) {
            d_Error::raise(d_Error_DatabaseClassCreate, " (class=", stored->name, ").");
        }
        registered.emplace_back(cls.release(), stored);
    }
    // References to the class itself or to a later one found no target
    // while their class was rebuilt: every class is registered now.
    for (const auto &entry : registered) resolveReferences(entry.first, *entry.second, domain);
}

void sysDatabase::resolveReferences(oClass *cls, sysClass &stored, const d_String &domain) {
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    for (sysProperty *property : loadAll(stored.properties)) {
        // Only reference properties with a stored "domain::interface" name are resolved. The part
        // after the first "::" is looked up in the domain being loaded, so emb "Shop::Order" looks
        // up "Order" in `domain`.
        if (property->type != oMember::tRef || property->emb.empty()) continue;
        oMember *member = cls->searchMember(property->name.c_str());
        const char *text = property->emb.c_str();
        const char *separator = std::strstr(text, "::");
        if (member == nullptr || separator == nullptr) continue;
        // A name that is not found still reaches resolveReference, as null.
        member->resolveReference(registry->searchInterface(domain.c_str(), separator + 2));
    }
}

sysClass::sysClass() : id(0), mSize(0), pSize(0) {}

sysClass::sysClass(d_Database *handle, sysDatabase *root, oClass *cls)
    : name(cls->getName()),
      id(cls->getId()),
      mSize(static_cast<std::uint32_t>(cls->getMemorySize())),
      pSize(static_cast<std::uint32_t>(cls->getStreamSize())) {
    // A base is found among the classes described so far: it must come
    // earlier in the domain than the classes derived from it.
    std::vector<sysClass *> described = loadAll(root->classes);
    const oArray<oInterface *> &ownBases = cls->getBases();
    for (unsigned long i = 0; i < ownBases.getCount(); ++i) {
        for (sysClass *candidate : described) {
            // Bases are matched by name, so a base not yet described is left out.
            if (candidate->name == ownBases[i]->getName()) bases.insert_element(d_Ref<sysClass>(candidate));
        }
    }
    const oArray<oMember *> &members = cls->getMembers();
    // index counts only properties, so ids run 0, 1, 2 among them even when methods lie between:
    // the members property, method, property give ids 0 and 1.
    unsigned long index = 0;
    for (unsigned long i = 0; i < members.getCount(); ++i) {
        if (members[i]->getKind() != 0) continue;  // methods are not described
        sysProperty *property =
            new (handle, "sysProperty") sysProperty(static_cast<oProperty *>(members[i]), index++);
        if (property == nullptr) d_Error::raise(d_Error_OutOfMemory);
        properties.insert_element(d_Ref<sysProperty>(property));
    }
}

void sysClass::d_deactivate() {
    name = d_String("");
    // Only the collections are emptied; the property and base objects they refer to stay as they
    // are.
    properties.d_deactivate();
    bases.d_deactivate();
}

sysProperty::sysProperty() : id(0), mOffset(0), mSize(0), pOffset(0), pSize(0), type(0), pers(false), items(0) {}

// The schema leaves a property's id and item count unset: the id becomes the
// property's index among its class's own properties, and a property holds one
// item unless the schema counted more.
sysProperty::sysProperty(oProperty *p, unsigned long index)
    : name(p->getName()),
      id(static_cast<std::uint16_t>(index)),
      mOffset(static_cast<std::uint32_t>(p->getMemoryOffset())),
      mSize(static_cast<std::uint32_t>(p->getMemorySize())),
      pOffset(static_cast<std::uint32_t>(p->getStreamOffset())),
      pSize(static_cast<std::uint32_t>(p->getStreamSize())),
      type(static_cast<std::uint16_t>(p->getType())),
      pers(p->getPersistence() != oMember::TRANSIENT),
      items(static_cast<std::uint32_t>(p->getItems() != 0 ? p->getItems() : 1)),
      emb(embeddedName(p)) {}

void sysProperty::d_deactivate() {
    name = d_String("");
    emb = d_String("");
}

sysSegment::sysSegment() : id(0) {}

sysSegment::sysSegment(d_String path, unsigned short id) : id(id), path(path) {}

void sysSegment::d_deactivate() { path = d_String(""); }
