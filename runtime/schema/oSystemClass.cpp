#include "schema/oSystemClass.h"

#include <cstdint>
#include <memory>

#include "core/d_String.h"
#include "core/oMemoryManager.h"
#include "schema/oClass.h"
#include "schema/oDomain.h"
#include "schema/oInterfaceManager.h"

namespace {
// A System class described for its records, which takes the memory figures
// of the compiled C++ class once the description is found to agree with it.
class CompiledClass : public oClass {
public:
    explicit CompiledClass(const char *name) : oClass(name) {}

    // Objects are read and written at the described offsets: a description
    // that disagrees with the compiled class would corrupt memory. Each member
    // must lie where the compiler put it (where the table knows the place),
    // and the members must not need more room than the compiled class has;
    // when the table knows every member's place, they must fill the class
    // with its alignment, or a compiled member left out of the table would
    // never be stored. The class then takes the compiled size and alignment:
    // a compiled template may hold more than its record describes (a
    // dictionary's cursor), and an object embedded in another takes the room
    // the compiler gives it.
    bool fitCompiled(const oSystemClass::Member *described, std::size_t count, unsigned long size,
                     unsigned long alignment) {
        bool placed = count != 0;
        for (std::size_t i = 0; i < count; ++i) {
            unsigned long offset = described[i].offset;
            if (offset == oSystemClass::ANY_OFFSET) {
                placed = false;
            } else if (members[i]->getMemoryOffset() != offset) {
                return false;
            }
        }
        if (placed && (getEmbeddedSize() != size || mAlign != alignment)) return false;
        if (mSize > size || size % alignment != 0) return false;
        mSize = static_cast<std::uint32_t>(size);
        mAlign = static_cast<std::uint32_t>(alignment);
        return true;
    }
};
}  // namespace

bool oSystemClass::registerClass() const {
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    if (registry == nullptr) return false;
    oDomain *system = registry->getSystemDomain();
    std::unique_ptr<CompiledClass> cls(oMemoryManager::create<CompiledClass>(name));
    if (persistent) cls->makePersistent();
    if (base != nullptr) cls->addBase(static_cast<oClass *>(system->searchInterface(base)));
    for (std::size_t i = 0; i < memberCount; ++i) {
        const Member &member = members[i];
        d_String embedded = member.embedded != nullptr ? d_String(member.embedded) : d_String();
        if (cls->addProperty(member.name, member.type, member.pers, embedded) == nullptr) return false;
    }
    if (!cls->fitCompiled(members, memberCount, size, alignment)) return false;
    if (!registry->registerInterface(oInterfaceManager::SYSTEM_DOMAIN, cls.get())) return false;
    cls.release();
    return true;
}
