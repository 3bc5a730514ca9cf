/*
 * Finds the classes of a database schema and lays out their stored fields. The constructor gathers
 * the user domain's classes of kind 1 and looks up the system domain. byId, byName, nameOf and
 * identifier then turn class ids and object ids into readable names. slotsOf walks each class's
 * bases and then its own persistent members to give each field an offset and a size. derivesFrom,
 * collectionKind and typeName answer type questions from the same interfaces.
 */
#include "ClassCatalog.h"

#include "schema/oDomain.h"
#include "schema/oInterface.h"
#include "schema/oInterfaceManager.h"

ClassCatalog::ClassCatalog(oDomain *userDomain) : domain(userDomain), system(nullptr) {
    // Without a registry instance, system stays null and byId finds no system class.
    if (oInterfaceManager *registry = oInterfaceManager::getInstance()) {
        system = registry->searchDomain(oInterfaceManager::SYSTEM_DOMAIN);
    }
    for (unsigned long slot = 0; domain != nullptr && slot < domain->getCount(); ++slot) {
        oInterface *iface = domain->getInterface(static_cast<unsigned short>(slot));
        if (iface != nullptr && iface->get_kind() == 1) userClasses.push_back(iface);
    }
}

const oInterface *ClassCatalog::byId(unsigned short id) const {
    // Ids below FIRST_USER_CLASS are looked up among the system domain's interfaces; all other ids
    // are looked up in userClasses. Both lookups scan linearly.
    if (id < FIRST_USER_CLASS) {
        if (system == nullptr) return nullptr;
        for (unsigned long slot = 0; slot < system->getCount(); ++slot) {
            oInterface *iface = system->getInterface(static_cast<unsigned short>(slot));
            if (iface != nullptr && iface->getId() == id) return iface;
        }
        return nullptr;
    }
    for (const oInterface *cls : userClasses) {
        if (cls->getId() == id) return cls;
    }
    return nullptr;
}

const oInterface *ClassCatalog::byName(const std::string &name) const {
    for (const oInterface *cls : userClasses) {
        if (name == cls->getName().c_str()) return cls;
    }
    return nullptr;
}

std::string ClassCatalog::nameOf(unsigned short id) const {
    const oInterface *cls = byId(id);
    // An unknown id still gives a name, such as "class 7", so reports never print an empty class
    // name.
    return cls != nullptr ? std::string(cls->getName().c_str()) : "class " + std::to_string(id);
}

std::string ClassCatalog::identifier(const oObjectId &oid) const {
    if (!oid.isValid()) return std::string();
    // For example, record 3 of Person gives "Person#3", and with database 2 it gives
    // "Person#3@db2". An invalid id gives an empty string.
    std::string text = nameOf(oid.classId) + "#" + std::to_string(oid.record);
    if (oid.database != 0) text += "@db" + std::to_string(oid.database);
    return text;
}

unsigned long ClassCatalog::refSegmentOf(unsigned short classId) { return oInterfaceManager::getRefId(classId); }

// Bases are laid out first, recursively, so inherited fields take the lower offsets. For example,
// a base with a 4-byte field followed by an own 8-byte field gives offsets 0 and 4 and a record
// size of 12. Members of kind other than 0, and members that are not persistent, take no space.
void ClassCatalog::addSlots(const oInterface *cls, std::vector<Slot> &slots, unsigned long &offset) {
    const oArray<oInterface *> &bases = cls->getBases();
    for (unsigned long i = 0; i < bases.getCount(); ++i) addSlots(bases[i], slots, offset);
    const oArray<oMember *> &members = cls->getMembers();
    for (unsigned long i = 0; i < members.getCount(); ++i) {
        const oMember *member = members[i];
        if (member->getKind() != 0 || !member->isPersistent()) continue;
        Slot slot;
        slot.name = member->getName().c_str();
        slot.type = member->getType();
        slot.offset = offset;
        slot.size = oMember::getStreamSize(member->getType());
        const oInterface *target = member->getEmbeddedInterface();
        slot.target = target;
        if (target != nullptr && target->getDomain() != nullptr) {
            slot.embedded = std::string(target->getDomain()->getName().c_str()) + "::" + target->getName().c_str();
        }
        offset += slot.size;
        slots.push_back(slot);
    }
}

std::vector<ClassCatalog::Slot> ClassCatalog::slotsOf(const oInterface *cls) {
    std::vector<Slot> slots;
    unsigned long offset = 0;
    if (cls != nullptr) addSlots(cls, slots, offset);
    return slots;
}

unsigned long ClassCatalog::recordSize(const std::vector<Slot> &slots) {
    // The record size is the end of the last slot, since the slots are laid out back to back; with
    // no slots it is 0.
    return slots.empty() ? 0 : slots.back().offset + slots.back().size;
}

bool ClassCatalog::derivesFrom(const oInterface *cls, const oInterface *base) {
    if (cls == nullptr || base == nullptr) return false;
    // The search goes depth-first through every base, so an indirect base counts as well.
    if (cls == base) return true;
    const oArray<oInterface *> &bases = cls->getBases();
    for (unsigned long i = 0; i < bases.getCount(); ++i) {
        if (derivesFrom(bases[i], base)) return true;
    }
    return false;
}

std::string ClassCatalog::plainName(const std::string &embedded) {
    // For example, "System::d_Varray" gives "d_Varray", and a name without a colon is returned as
    // it is.
    std::string::size_type colon = embedded.rfind(':');
    return colon == std::string::npos ? embedded : embedded.substr(colon + 1);
}

int ClassCatalog::collectionKind(const std::string &embedded) {
    // Only these two exact qualified names count as collections; any other embedded class gives 0.
    if (embedded == "System::d_Varray") return 1;
    if (embedded == "System::d_Dictionary") return 2;
    return 0;
}

std::string ClassCatalog::typeName(oMember::types type, const std::string &embedded) {
    if (type == oMember::tRef) return "reference to " + plainName(embedded);
    // For embedded objects the text depends on collectionKind: each of the two collections is
    // named, and any other class shows as "embedded" followed by its plain name.
    if (type == oMember::tObject) {
        int kind = collectionKind(embedded);
        if (kind == 1) return "collection (d_Varray)";
        if (kind == 2) return "collection (d_Dictionary)";
        return embedded.empty() ? std::string("embedded object") : "embedded " + plainName(embedded);
    }
    return oMember::getTypeName(type);
}
