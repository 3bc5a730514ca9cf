#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <vector>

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

// The shapes in which a transaction or the cache meets identifiers: dense
// runs of several classes laid over each other, two databases, numbers a
// stride apart, numbers in random order. Whatever the shape, no entry may
// end up far from its home slot: a hash that kept neighbouring numbers
// neighbours made the runs of different classes merge into one cluster
// that every insert walked to its end.
TEST(FlatTable, IdentifierShapesKeepProbesShort) {
    struct Shape {
        const char *name;
        std::function<oObjectId(std::uint32_t)> key;
    };
    std::mt19937 random(7);
    std::vector<std::uint32_t> shuffled(200000);
    std::iota(shuffled.begin(), shuffled.end(), 0u);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    const std::vector<Shape> shapes = {
        {"two classes and their collection blocks, dense",
         [](std::uint32_t i) {
             std::uint16_t classId = i % 3 == 2 ? 4 : static_cast<std::uint16_t>(12 + i % 3);
             return oObjectId{1, 1, classId, i / 3};
         }},
        {"eight classes, dense",
         [](std::uint32_t i) {
             return oObjectId{1, 1, static_cast<std::uint16_t>(i % 8), i / 8};
         }},
        {"two databases, dense",
         [](std::uint32_t i) {
             return oObjectId{1, static_cast<std::uint8_t>(1 + i % 2), 12, i / 2};
         }},
        {"stride 1024",
         [](std::uint32_t i) {
             return oObjectId{1, 1, 12, i * 1024};
         }},
        {"random order",
         [&shuffled](std::uint32_t i) {
             return oObjectId{1, 1, 12, shuffled[i]};
         }},
    };
    for (const Shape &shape : shapes) {
        oFlatTable<oObjectId, std::uint32_t, oObjectIdHash> table;
        for (std::uint32_t i = 0; i < 200000; ++i) table.insert(shape.key(i), i);
        EXPECT_EQ(table.size(), 200000u) << shape.name;
        EXPECT_LT(table.longestProbe(), 64u) << shape.name;
        EXPECT_EQ(*table.find(shape.key(123457)), 123457u) << shape.name;
    }
}

}  // namespace
