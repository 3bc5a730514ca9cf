/*
 * Holds one row of figures per member type, indexed by the type's value, and answers size,
 * alignment and name queries from it. A value outside the table gets size 0, alignment 1 or
 * "unknown type". parseType maps a plain type name to a member type: first by exact names, then by
 * the d_Ref prefix and d_Binary. Any other name counts as an embedded object.
 */
#include "schema/oMember.h"

#include <cstring>

#include "core/d_Types.h"
#include "schema/oArray.h"
#include "schema/oReference.h"
#include "schema/oVector.h"

namespace {
struct TypeFigures {
    oMember::types type;
    unsigned long memorySize;  // tObject: 0, its size comes from the embedded interface
    unsigned long memoryAlignment;
    // Bytes the member's slot takes in the fixed part of a record; a string, reference or
    // container takes 8 whatever its memory size.
    unsigned long streamSize;
    const char *name;
};

using M = oMember;

// One row per type, in type order. The memory figures are this build's own,
// so that computed offsets match the members of the compiled classes; the
// slot sizes are the stored format, the same on every build.
constexpr TypeFigures kTypes[M::TYPE_COUNT] = {
    {M::tNone, 0, alignof(void *), 0, "none"},
    {M::tShort, sizeof(d_Short), alignof(d_Short), 2, "short"},
    {M::tUShort, sizeof(d_UShort), alignof(d_UShort), 2, "unsigned short"},
    {M::tLong, sizeof(d_Long), alignof(d_Long), 4, "long"},
    {M::tULong, sizeof(d_ULong), alignof(d_ULong), 4, "unsigned long"},
    {M::tFloat, sizeof(d_Float), alignof(d_Float), 4, "float"},
    {M::tDouble, sizeof(d_Double), alignof(d_Double), 8, "double"},
    {M::tChar, sizeof(d_Char), alignof(d_Char), 1, "char"},
    {M::tOctet, sizeof(d_Octet), alignof(d_Octet), 1, "octet"},
    {M::tBoolean, sizeof(d_Boolean), alignof(d_Boolean), 1, "boolean"},
    {M::tString, sizeof(d_String), alignof(d_String), 8, "string"},
    {M::tRef, sizeof(oReference), alignof(oReference), 8, "reference"},
    {M::tArray, sizeof(oArray<void *>), alignof(oArray<void *>), 8, "array"},
    {M::tVector, sizeof(oVector<oReference>), alignof(oVector<oReference>), 8, "vector"},
    {M::tBinary, sizeof(d_Binary), alignof(d_Binary), 8, "binary"},
    {M::tObject, 0, alignof(void *), 8, "embedded"},  // the alignment without a known interface
    {M::tParam, 0, alignof(void *), 0, "parameter"},
    {M::tPointer, sizeof(void *), alignof(void *), 4, "pointer"},
};

constexpr bool inTypeOrder() {
    // Runs at compile time, so a row out of place in the table or a reordered enum stops the
    // build.
    for (unsigned type = 0; type < M::TYPE_COUNT; ++type) {
        if (static_cast<unsigned>(kTypes[type].type) != type) return false;
    }
    return true;
}
static_assert(inTypeOrder(), "the row of a type is found at its value");
}  // namespace

// Example: a d_Long of 8 bytes here would not fit its 4-byte slot, and the build stops.
static_assert(sizeof(d_Short) == 2 && sizeof(d_Long) == 4 && sizeof(d_Float) == 4 && sizeof(d_Double) == 8 &&
                  sizeof(d_Char) == 1 && sizeof(d_Boolean) == 1,
              "the fixed-size types are copied byte for byte into their record slots");

namespace {
struct TypeName {
    const char *name;
    oMember::types type;
};

// Exact names, in the order they are tried.
const TypeName kTypeNames[] = {
    {"d_Short", oMember::tShort},         {"short", oMember::tShort},         {"d_UShort", oMember::tUShort},
    {"unsigned short", oMember::tUShort}, {"d_Long", oMember::tLong},         {"long", oMember::tLong},
    {"d_ULong", oMember::tULong},         {"unsigned long", oMember::tULong}, {"d_Float", oMember::tFloat},
    {"float", oMember::tFloat},           {"d_Double", oMember::tDouble},     {"double", oMember::tDouble},
    {"d_Char", oMember::tChar},           {"char", oMember::tChar},           {"unsigned char", oMember::tChar},
    {"d_Octet", oMember::tOctet},         {"d_Boolean", oMember::tBoolean},   {"bool", oMember::tBoolean},
    {"d_String", oMember::tString},       {"string", oMember::tString},
};
}  // namespace

oMember::oMember(long kind, const char *name, types type, persistent pers)
    : kind(static_cast<std::int32_t>(kind)),
      name(name),
      id(0),
      mOffset(0),
      mSize(0),
      pOffset(0),
      pSize(0),
      type(type),
      pers(pers),
      items(0),
      embInterface(nullptr) {}

oMember::types oMember::parseType(const char *typeName) {
    // A null name counts as a class type.
    if (typeName == nullptr) return tObject;
    // Names are tried in table order; "unsigned char" gives tChar, not tOctet.
    for (const TypeName &entry : kTypeNames) {
        if (std::strcmp(typeName, entry.name) == 0) return entry.type;
    }
    // Prefix match: "d_Ref" and any "d_Ref<...>" give tRef.
    if (std::strncmp(typeName, "d_Ref", 5) == 0) return tRef;
    if (std::strcmp(typeName, "d_Binary") == 0) return tBinary;
    // Anything else, including the empty string or "int", is taken as an embedded object.
    return tObject;
}

// Example: tShort gives sizeof(d_Short), and tObject gives 0, since its size comes from the
// embedded interface; an out-of-range value also gives 0.
unsigned long oMember::getMemorySize(types type) { return type < TYPE_COUNT ? kTypes[type].memorySize : 0; }

// Out-of-range values get 1, an alignment that never moves an offset.
unsigned long oMember::getMemoryAlignment(types type) { return type < TYPE_COUNT ? kTypes[type].memoryAlignment : 1; }

// tNone and tParam take no slot and give 0.
unsigned long oMember::getStreamSize(types type) { return type < TYPE_COUNT ? kTypes[type].streamSize : 0; }

const char *oMember::getTypeName(types type) {
    // The cast makes a negative value fail the bound as well.
    return static_cast<unsigned>(type) < TYPE_COUNT ? kTypes[type].name : "unknown type";
}
