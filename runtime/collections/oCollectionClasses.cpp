#include "collections/oCollectionClasses.h"

#include <memory>

#include "collections/d_Association.h"
#include "collections/d_Dictionary.h"
#include "collections/d_Varray.h"
#include "core/d_String.h"
#include "core/d_Types.h"
#include "core/oMemoryManager.h"
#include "objects/d_Ref_Any.h"
#include "schema/oArray.h"
#include "schema/oClass.h"
#include "schema/oDomain.h"
#include "schema/oInterfaceManager.h"
#include "schema/oVector.h"

namespace {
// The instances whose figures the classes carry. Every instance of a template
// has the same memory figures except d_Association, whose only instance in the
// system is this one.
typedef d_Varray<d_Ref_Any> AnyVarray;
typedef d_Dictionary<d_String, d_Ref_Any> NameDictionary;
typedef oCollBlock<d_Ref_Any> AnyBlock;
typedef d_Association<d_String, d_Ref_Any> NameAssociation;

static_assert(sizeof(d_Varray<d_Long>) == sizeof(AnyVarray) && sizeof(oCollBlock<NameAssociation>) == sizeof(AnyBlock) &&
                  sizeof(d_Dictionary<d_String, d_Long>) == sizeof(NameDictionary),
              "the figures of a collection do not depend on its element type");
static_assert(sizeof(void *) != 4 || (sizeof(AnyVarray) == 76 && sizeof(AnyBlock) == 60),
              "a collection takes 76 bytes and a block 60 on a 32-bit target");

// A collection class described for its records, with the memory figures of
// its compiled C++ class.
class CompiledClass : public oClass {
public:
    explicit CompiledClass(const char *name) : oClass(name) {}

    // False when the members described need more room than the compiled
    // class has: their offsets could not be the compiler's.
    bool fitCompiled(unsigned long size, unsigned long alignment) {
        if (mSize > size || size % alignment != 0) return false;
        mSize = static_cast<std::uint32_t>(size);
        mAlign = static_cast<std::uint32_t>(alignment);
        return true;
    }
};

typedef void (*Describe)(CompiledClass &cls, oDomain &system);

struct ClassEntry {
    const char *name;
    Describe describe;
    unsigned long size;
    unsigned long alignment;
};

using M = oMember;

void describeCollection(CompiledClass &cls, oDomain &) {
    cls.makePersistent();
    cls.addProperty("blockSize", M::tUShort, M::PERSISTENT);
    cls.addProperty("head", M::tRef, M::PERSISTENT);
    cls.addProperty("tail", M::tRef, M::PERSISTENT);
    cls.addProperty("blocks", M::tUShort, M::PERSISTENT);
    cls.addProperty("total", M::tULong, M::PERSISTENT);
    cls.addProperty("dynaObject", M::tPointer, M::TRANSIENT);
    cls.addProperty("database", M::tPointer, M::TRANSIENT);
}

void describeNothing(CompiledClass &, oDomain &) {}

void deriveFromCollection(CompiledClass &cls, oDomain &system) {
    cls.addBase(static_cast<oClass *>(system.getInterface(oCollectionClasses::COLLECTION_ID)));
}

void describeBlock(CompiledClass &cls, oDomain &) {
    cls.makePersistent();
    cls.addProperty("next", M::tRef, M::PERSISTENT);
    cls.addProperty("values", M::tVector, M::PERSISTENT, d_String("System::oVector"));
}

void describeAssociation(CompiledClass &cls, oDomain &) {
    cls.addProperty("key", M::tParam, M::PERSISTENT);
    cls.addProperty("value", M::tParam, M::PERSISTENT);
    cls.addProperty("keyDynaObject", M::tPointer, M::TRANSIENT);
    cls.addProperty("valueDynaObject", M::tPointer, M::TRANSIENT);
}

// In class id order.
const ClassEntry kClasses[oCollectionClasses::COUNT] = {
    {"d_Collection", describeCollection, sizeof(d_Collection<d_Ref_Any>), alignof(d_Collection<d_Ref_Any>)},
    {"oArray", describeNothing, sizeof(oArray<void *>), alignof(oArray<void *>)},
    {"oVector", describeNothing, sizeof(oVector<d_Ref_Any>), alignof(oVector<d_Ref_Any>)},
    {"d_Varray", deriveFromCollection, AnyVarray::memorySize(), AnyVarray::memoryAlignment()},
    {"d_Dictionary", deriveFromCollection, NameDictionary::memorySize(), NameDictionary::memoryAlignment()},
    {"oCollBlock", describeBlock, AnyBlock::memorySize(), AnyBlock::memoryAlignment()},
    {"d_Association", describeAssociation, NameAssociation::memorySize(), NameAssociation::memoryAlignment()},
};
}  // namespace

bool oCollectionClasses::registerClasses() {
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    if (registry == nullptr) return false;
    oDomain *system = registry->getSystemDomain();
    if (system->getCount() != 0) return false;
    for (const ClassEntry &entry : kClasses) {
        std::unique_ptr<CompiledClass> cls(oMemoryManager::create<CompiledClass>(entry.name));
        entry.describe(*cls, *system);
        if (!cls->fitCompiled(entry.size, entry.alignment)) return false;
        if (!registry->registerInterface(oInterfaceManager::SYSTEM_DOMAIN, cls.get())) return false;
        cls.release();
    }
    return true;
}
