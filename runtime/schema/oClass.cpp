/*
 * Builds class descriptions and lays out their members the way the compiler lays out the generated
 * C++ class. Each added property is aligned, placed at the running memory size, and grows that
 * size; persistent properties also grow the stored size. makePersistent and setVirtual add the
 * header or table-pointer bytes to the running size, so they shift only properties added after
 * them. Bases pass on their embedded-member count and their persistence.
 */
#include "schema/oClass.h"

#include <cstddef>
#include <cstring>

#include "core/oMemoryManager.h"
#include "schema/oInterfaceManager.h"
#include "schema/oPersistent.h"

namespace {
// The first member of a class derived from the persistent header lands right
// after the header's data: in its tail padding where the ABI allows it.
struct FirstMemberProbe : oPersistent {
    char first;
};
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The probe is not standard layout, hence the silenced warning; taking the member's offset instead
// of sizeof(oPersistent) leaves out tail padding the first member may reuse.
const unsigned long oClass::cPersistentHeader = offsetof(FirstMemberProbe, first);
#pragma GCC diagnostic pop
const unsigned long oClass::cVirtualClass = sizeof(void *);

oClass::oClass(const char *name) : oInterface(name, 1), abstract(0), persistentObject(0), embeddedMembers(0) {}

oInterface *oClass::resolveEmbedded(const d_String &embeddedTypeName, bool &named) {
    named = false;
    if (embeddedTypeName.empty()) return nullptr;
    // "domain::interface": the domain before the first ':', the interface
    // after the run of ':' up to the next ':' or the end.
    const char *text = embeddedTypeName.c_str();
    const char *colon = std::strchr(text, ':');
    if (colon == nullptr) return nullptr;
    const char *start = colon;
    while (*start == ':') ++start;
    const char *end = std::strchr(start, ':');
    unsigned long length = end == nullptr ? std::strlen(start) : static_cast<unsigned long>(end - start);
    // For "Shop::Customer" start skips both colons and length is 8; "Shop::" gives length 0 and no
    // lookup; "Shop" has no colon and also returns null with named false.
    if (length == 0) return nullptr;
    named = true;
    d_String domainName;
    domainName.set(text, 0, static_cast<unsigned long>(colon - text));
    domainName.set("", static_cast<unsigned long>(colon - text), 1);
    d_String interfaceName;
    interfaceName.set(start, 0, length);
    interfaceName.set("", length, 1);
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    return registry == nullptr ? nullptr : registry->searchInterface(domainName.c_str(), interfaceName.c_str());
}

oProperty *oClass::addProperty(const char *name, oMember::types type, oMember::persistent pers,
                               d_String embeddedTypeName) {
    bool named = false;
    oInterface *embedded = resolveEmbedded(embeddedTypeName, named);
    // Counted whenever the text parses, even if the registry holds no such interface and embedded
    // stays null.
    if (named) ++embeddedMembers;
    oProperty *property = oMemoryManager::create<oProperty>(name, type, pers, embedded, mSize, pSize);
    // A failed insert deletes the property before any layout, so mSize and pSize stay as they
    // were.
    if (!members.insert_i(property, members.getCount())) {
        delete property;
        return nullptr;
    }

    // An embedded object aligns as its own interface requires; every other member uses the fixed
    // alignment of its type.
    unsigned long alignment = type == oMember::tObject && embedded != nullptr ? embedded->getMemoryAlignment()
                                                                              : oMember::getMemoryAlignment(type);
    alignMemory(alignment);
    widenAlignment(alignment);
    // The offset is read only after alignMemory has run, so it includes whatever padding that call
    // adds.
    property->mOffset = mSize;
    mSize += property->mSize;
    // Transient properties take memory in the object but add nothing to the stored size.
    if (pers == oMember::PERSISTENT) pSize += property->pSize;
    return property;
}

oMethod *oClass::addMethod(const char *name, oMethod::function_t function) {
    oMethod *method = oMemoryManager::create<oMethod>(name, function);
    if (!members.insert_i(method, members.getCount())) {
        delete method;
        return nullptr;
    }
    return method;
}

void oClass::addBase(oClass *base) {
    if (base == nullptr) return;
    oInterface::addBase(base);
    embeddedMembers += base->embeddedMembers;
    // Persistence is inherited, so a class derived from a persistent class counts as persistent
    // without calling makePersistent.
    if (base->persistentObject != 0) persistentObject = 1;
}

void oClass::makePersistent() {
    mSize += static_cast<std::uint32_t>(cPersistentHeader);
    persistentObject = 1;
    // The class alignment must cover the header, since the first member is laid out right after
    // it.
    widenAlignment(alignof(oPersistent));
}

void oClass::setVirtual() {
    mSize += static_cast<std::uint32_t>(cVirtualClass);
    widenAlignment(alignof(void *));
}
