/*
 * Builds the System class descriptions of the collections and registers them in a fixed order,
 * which gives each its class id. The figures of every template instance are taken from one
 * representative instance per template. Static assertions check that another element type would
 * give the same sizes. The member rows list the persistent and transient fields each record is
 * described with.
 */
#include "collections/oCollectionClasses.h"

#include "collections/d_Association.h"
#include "collections/d_Dictionary.h"
#include "collections/d_Varray.h"
#include "core/d_String.h"
#include "core/d_Types.h"
#include "objects/d_Ref_Any.h"
#include "schema/oArray.h"
#include "schema/oDomain.h"
#include "schema/oInterfaceManager.h"
#include "schema/oSystemClass.h"
#include "schema/oVector.h"

namespace {
// The instances whose figures the classes carry. Every instance of a template
// has the same memory figures except d_Association, whose only instance in the
// system is this one.
typedef d_Varray<d_Ref_Any> AnyVarray;
// A dictionary of string keys to references: the names dictionary, whose size with its cursor
// stands for every dictionary.
typedef d_Dictionary<d_String, d_Ref_Any> NameDictionary;
typedef oCollBlock<d_Ref_Any> AnyBlock;
typedef d_Association<d_String, d_Ref_Any> NameAssociation;

// The assertion samples only a few element types; it lets one instance's memory size and alignment
// stand for every other instance's.
static_assert(sizeof(d_Varray<d_Long>) == sizeof(AnyVarray) &&
                  sizeof(oCollBlock<NameAssociation>) == sizeof(AnyBlock) &&
                  sizeof(d_Dictionary<d_String, d_Long>) == sizeof(NameDictionary),
              "the figures of a collection do not depend on its element type");
// A 64-bit build is not bound by these figures; only a 32-bit build must match them exactly.
static_assert(sizeof(void *) != 4 || (sizeof(AnyVarray) == 76 && sizeof(AnyBlock) == 60),
              "a collection takes 76 bytes and a block 60 on a 32-bit target");

using M = oMember;
const unsigned long ANY = oSystemClass::ANY_OFFSET;

// The members of the records, one row each; where the compiled templates
// keep them is not checked, their size and alignment are.
// clang-format off
const oSystemClass::Member COLLECTION_MEMBERS[] = {
    {"blockSize", M::tUShort, M::PERSISTENT, nullptr, ANY},
    {"head", M::tRef, M::PERSISTENT, nullptr, ANY},
    {"tail", M::tRef, M::PERSISTENT, nullptr, ANY},
    {"blocks", M::tUShort, M::PERSISTENT, nullptr, ANY},
    {"total", M::tULong, M::PERSISTENT, nullptr, ANY},
    {"dynaObject", M::tPointer, M::TRANSIENT, nullptr, ANY},
    {"database", M::tPointer, M::TRANSIENT, nullptr, ANY},
};
// A block's record holds only the link and the element vector, described through the System
// oVector class.
const oSystemClass::Member BLOCK_MEMBERS[] = {
    {"next", M::tRef, M::PERSISTENT, nullptr, ANY},
    {"values", M::tVector, M::PERSISTENT, "System::oVector", ANY},
};
// The key and value rows take the element types as parameters; the two description pointers stay
// in memory only.
const oSystemClass::Member ASSOCIATION_MEMBERS[] = {
    {"key", M::tParam, M::PERSISTENT, nullptr, ANY},
    {"value", M::tParam, M::PERSISTENT, nullptr, ANY},
    {"keyDynaObject", M::tPointer, M::TRANSIENT, nullptr, ANY},
    {"valueDynaObject", M::tPointer, M::TRANSIENT, nullptr, ANY},
};
// clang-format on

// In class id order.
const oSystemClass kClasses[oCollectionClasses::COUNT] = {
    {"d_Collection", true, nullptr, COLLECTION_MEMBERS, sizeof(d_Collection<d_Ref_Any>),
     alignof(d_Collection<d_Ref_Any>)},
    {"oArray", nullptr, sizeof(oArray<void *>), alignof(oArray<void *>)},
    {"oVector", nullptr, sizeof(oVector<d_Ref_Any>), alignof(oVector<d_Ref_Any>)},
    {"d_Varray", "d_Collection", AnyVarray::memorySize(), AnyVarray::memoryAlignment()},
    {"d_Dictionary", "d_Collection", NameDictionary::memorySize(), NameDictionary::memoryAlignment()},
    {"oCollBlock", true, nullptr, BLOCK_MEMBERS, AnyBlock::memorySize(), AnyBlock::memoryAlignment()},
    {"d_Association", false, nullptr, ASSOCIATION_MEMBERS, NameAssociation::memorySize(),
     NameAssociation::memoryAlignment()},
};
}  // namespace

bool oCollectionClasses::registerClasses() {
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    if (registry == nullptr) return false;
    // Registering into a domain that already holds even one class would give d_Collection id 1
    // instead of 0, and no stored collection identifier would then name the right class.
    if (registry->getSystemDomain()->getCount() != 0) return false;
    // The classes are registered in the order of kClasses, so that order is what fixes their ids.
    return oSystemClass::registerAll(kClasses);
}
