#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "core/oFlatTable.h"
#include "core/oObjectId.h"

namespace {

// Hashes that crowd keys together, so that probes run long, wrap around the
// end of the array and erases have to move whole runs back.
struct Crowded {
    std::size_t operator()(std::uint32_t key) const { return key % 5; }
};
struct Last {
    std::size_t operator()(std::uint32_t) const { return ~std::size_t(0); }
};

// Runs random inserts, assignments and erases on the table and on a map and
// checks after each step that both hold the same entries.
template <class Hash>
void matchesMap(unsigned seed, std::uint32_t keyRange, int steps) {
    oFlatTable<std::uint32_t, int, Hash> table;
    std::map<std::uint32_t, int> model;
    std::mt19937 random(seed);
    for (int step = 0; step < steps; ++step) {
        std::uint32_t key = random() % keyRange;
        switch (random() % 3) {
            case 0: {
                auto added = table.insert(key, step);
                bool fresh = model.emplace(key, step).second;
                ASSERT_EQ(added.second, fresh) << "key " << key << " at step " << step;
                ASSERT_EQ(*added.first, model[key]);
                break;
            }
            case 1:
                table.assign(key, -step);
                model[key] = -step;
                break;
            default: ASSERT_EQ(table.erase(key), model.erase(key) == 1) << "key " << key << " at step " << step;
        }
        ASSERT_EQ(table.size(), model.size());
        for (std::uint32_t k = 0; k < keyRange; ++k) {
            const int *found = table.find(k);
            auto expected = model.find(k);
            ASSERT_EQ(found != nullptr, expected != model.end()) << "key " << k << " after step " << step;
            if (found != nullptr) {
                ASSERT_EQ(*found, expected->second);
            }
        }
    }
    std::map<std::uint32_t, int> visited;
    table.forEach([&](std::uint32_t key, int value) { visited.emplace(key, value); });
    EXPECT_EQ(visited, model);
}

TEST(FlatTable, AgreesWithAMapUnderRandomChanges) {
    matchesMap<std::hash<std::uint32_t> >(1, 200, 3000);
    matchesMap<Crowded>(2, 60, 3000);
    matchesMap<Last>(3, 40, 2000);
}

// The all-zero identifier marks unused slots; added as a key, it is an
// entry like any other.
TEST(FlatTable, ClearEmptiesAndTheTableIsUsableAgain) {
    oFlatTable<oObjectId, int, oObjectIdHash> table;
    for (std::uint32_t r = 0; r < 1000; ++r) table.insert(oObjectId{1, 2, 7, r}, static_cast<int>(r));
    EXPECT_EQ(table.find(oObjectId{}), nullptr);
    EXPECT_TRUE(table.insert(oObjectId{}, -1).second);
    EXPECT_EQ(table.size(), 1001u);
    EXPECT_EQ(*table.find(oObjectId{}), -1);
    int seen = 0;
    table.forEach([&](const oObjectId &oid, int value) { seen += oid == oObjectId{} && value == -1 ? 1 : 0; });
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(*table.find(oObjectId{1, 2, 7, 999}), 999);
    EXPECT_EQ(table.find(oObjectId{1, 3, 7, 999}), nullptr) << "another database's record of the same number";
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.find(oObjectId{}), nullptr);
    EXPECT_EQ(table.find(oObjectId{1, 2, 7, 5}), nullptr);
    EXPECT_FALSE(table.erase(oObjectId{1, 2, 7, 5}));
    table.insert(oObjectId{1, 2, 7, 5}, 50);
    EXPECT_EQ(*table.find(oObjectId{1, 2, 7, 5}), 50);
}

// Identifiers that differ in one field only never share a hash when their
// record numbers are near: dense numbers of one class fill the table without
// collisions, and the other fields still tell classes apart.
TEST(FlatTable, IdentifierHashSeparatesNeighbours) {
    oObjectIdHash hash;
    EXPECT_NE(hash(oObjectId{1, 1, 12, 0}), hash(oObjectId{1, 1, 12, 1}));
    EXPECT_NE(hash(oObjectId{1, 1, 12, 0}), hash(oObjectId{1, 1, 13, 0}));
    EXPECT_NE(hash(oObjectId{1, 1, 12, 0}), hash(oObjectId{1, 2, 12, 0}));
    EXPECT_EQ(packedId(oObjectId{1, 2, 0x0304, 0x05060708}), 0x0506070803040201ull);
}

}  // namespace
