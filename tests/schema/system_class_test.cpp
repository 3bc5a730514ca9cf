#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/d_String.h"
#include "schema/oClass.h"
#include "schema/oDomain.h"
#include "schema/oSystemClass.h"
#include "schema_fixture.h"

namespace {
using M = oMember;
const unsigned long ANY = oSystemClass::ANY_OFFSET;

// Compiled classes that System class rows describe.
struct Pair {
    std::uint16_t code;
    d_String name;
};
struct PairWithMore {
    std::uint16_t code;
    d_String name;
    d_String more;  // left out of the rows below
};

const oSystemClass::Member PLACED[] = {
    {"code", M::tUShort, M::PERSISTENT, nullptr, MEMBER_OFFSET(Pair, code)},
    {"name", M::tString, M::PERSISTENT, nullptr, MEMBER_OFFSET(Pair, name)},
};
const oSystemClass::Member MISPLACED[] = {
    {"code", M::tUShort, M::PERSISTENT, nullptr, MEMBER_OFFSET(Pair, code)},
    {"name", M::tString, M::PERSISTENT, nullptr, MEMBER_OFFSET(Pair, name) + 4},
};
const oSystemClass::Member UNPLACED[] = {
    {"code", M::tUShort, M::PERSISTENT, nullptr, ANY},
    {"name", M::tString, M::PERSISTENT, nullptr, ANY},
};

// The one layout check of the System classes: a description registers only
// when its members lie where the compiled class has them and fit in it.
TEST_F(RegistryTest, SystemClassRowsRegisterOnlyWhatAgreesWithTheCompiledClass) {
    struct Case {
        const char *name;
        oSystemClass row;
        bool registers;
        unsigned long memorySize;  // when registered
    };
    const Case cases[] = {
        {"Placed", {"Placed", false, nullptr, PLACED, sizeof(Pair), alignof(Pair)}, true, sizeof(Pair)},
        {"Misplaced", {"Misplaced", false, nullptr, MISPLACED, sizeof(Pair), alignof(Pair)}, false, 0},
        // Every place known, but a compiled member the rows leave out would
        // never be stored.
        {"LeftOut", {"LeftOut", false, nullptr, PLACED, sizeof(PairWithMore), alignof(PairWithMore)}, false, 0},
        // Places not known (a template's members): the compiled class may
        // hold more than the record, and the description takes its size.
        {"Cursor",
         {"Cursor", false, nullptr, UNPLACED, sizeof(PairWithMore), alignof(PairWithMore)},
         true,
         sizeof(PairWithMore)},
        {"TooSmall", {"TooSmall", false, nullptr, UNPLACED, sizeof(std::uint16_t), alignof(std::uint16_t)}, false, 0},
        {"Misaligned", {"Misaligned", false, nullptr, UNPLACED, sizeof(Pair) + 1, alignof(Pair)}, false, 0},
    };
    oDomain *system = registry->getSystemDomain();
    for (const Case &c : cases) {
        const oSystemClass rows[] = {c.row};
        EXPECT_EQ(oSystemClass::registerAll(rows), c.registers) << c.name;
        oInterface *registered = system->searchInterface(c.name);
        ASSERT_EQ(registered != nullptr, c.registers) << c.name;
        if (registered != nullptr) {
            EXPECT_EQ(registered->getMemorySize(), c.memorySize) << c.name;
        }
    }
}

// Rows register in order, which gives the ids; a derived row finds its base
// among those registered before it; the first refused row stops the table.
TEST_F(RegistryTest, SystemClassTablesRegisterInOrderUntilARowIsRefused) {
    const oSystemClass rows[] = {
        {"Base", true, nullptr, UNPLACED, 128, 8},
        {"Derived", "Base", 128, 8},
        {"Refused", false, nullptr, MISPLACED, sizeof(Pair), alignof(Pair)},
        {"After", "Base", 128, 8},
    };
    EXPECT_FALSE(oSystemClass::registerAll(rows));
    oDomain *system = registry->getSystemDomain();
    std::vector<const char *> names;
    for (unsigned short slot = 0; slot < system->getCount(); ++slot) {
        names.push_back(system->getInterface(slot)->getName().c_str());
    }
    ASSERT_EQ(names.size(), 2u);
    EXPECT_STREQ(names[0], "Base");
    EXPECT_STREQ(names[1], "Derived");
    oClass *base = static_cast<oClass *>(system->getInterface(0));
    oClass *derived = static_cast<oClass *>(system->getInterface(1));
    EXPECT_TRUE(base->is_persistent_object());
    ASSERT_EQ(derived->getBases().getCount(), 1u);
    EXPECT_EQ(derived->getBases()[0], base);
    EXPECT_TRUE(derived->is_persistent_object());
    EXPECT_EQ(derived->getStreamSize(), base->getStreamSize());
}
}  // namespace
