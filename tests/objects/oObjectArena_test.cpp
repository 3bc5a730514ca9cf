#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "objects/oObjectArena.h"
#include "runtime_support.h"

namespace {
bool aligned(const void *p) { return reinterpret_cast<std::uintptr_t>(p) % oObjectArena::PREFIX == 0; }

struct Given {
    unsigned char *bytes;
    std::size_t size;
};

// Fills each object with its own byte and checks that none was overwritten:
// objects never overlap each other nor the prefixes.
void fillAndCheck(const std::vector<Given> &given) {
    for (std::size_t i = 0; i < given.size(); ++i)
        std::memset(given[i].bytes, static_cast<int>(i % 251), given[i].size);
    for (std::size_t i = 0; i < given.size(); ++i) {
        for (std::size_t b = 0; b < given[i].size; ++b) ASSERT_EQ(given[i].bytes[b], i % 251) << "object " << i;
    }
}
}  // namespace

// Objects of every size come aligned and apart, from blocks that grow; one
// too large for the blocks comes from the heap. The sanitizer checks that
// everything is given back once, the arena's blocks with the arena.
TEST(ObjectArena, GivesAlignedSeparateObjectsFromGrowingBlocks) {
    oObjectArena *arena = new oObjectArena();
    std::vector<Given> given;
    const std::size_t sizes[] = {1, 8, 15, 16, 24, 136, 1000, oObjectArena::LARGEST - oObjectArena::PREFIX};
    for (int round = 0; round < 200; ++round) {
        for (std::size_t size : sizes) {
            given.push_back(Given{static_cast<unsigned char *>(oObjectArena::allocate(arena, size)), size});
            ASSERT_TRUE(aligned(given.back().bytes));
        }
    }
    EXPECT_EQ(arena->getLiveCount(), given.size());
    // Blocks double from 8 KB up to 1 MB: far fewer blocks than objects.
    EXPECT_GT(arena->getBlockCount(), 4u);
    EXPECT_LT(arena->getBlockCount(), given.size() / 50);
    Given large{static_cast<unsigned char *>(oObjectArena::allocate(arena, oObjectArena::LARGEST + 1)),
                oObjectArena::LARGEST + 1};
    EXPECT_TRUE(aligned(large.bytes));
    EXPECT_EQ(arena->getLiveCount(), given.size());  // the large one is the heap's
    given.push_back(large);
    fillAndCheck(given);
    for (const Given &g : given) oObjectArena::release(g.bytes);
    EXPECT_EQ(arena->getLiveCount(), 0u);
    arena->retire();
}

// Objects without an arena, and the null object, go to and from the heap.
TEST(ObjectArena, WithoutAnArenaObjectsComeFromTheHeap) {
    std::vector<Given> given;
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{136}, oObjectArena::LARGEST * 2})
        given.push_back(Given{static_cast<unsigned char *>(oObjectArena::allocate(nullptr, size)), size});
    for (const Given &g : given) EXPECT_TRUE(aligned(g.bytes));
    fillAndCheck(given);
    for (const Given &g : given) oObjectArena::release(g.bytes);
    oObjectArena::release(nullptr);
}

// The owner may retire its arena before the last object is released (an
// object its transaction let go of): the arena, and what it still holds,
// stay until that object is released, in either order of release.
TEST(ObjectArena, OutlivesItsOwnerWhileAnObjectRemains) {
    for (bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "first released first" : "second released first");
        oObjectArena *arena = new oObjectArena();
        auto *first = static_cast<unsigned char *>(oObjectArena::allocate(arena, 100));
        auto *second = static_cast<unsigned char *>(oObjectArena::allocate(arena, 100));
        std::memset(first, 1, 100);
        std::memset(second, 2, 100);
        oObjectArena::release(firstGoesFirst ? first : second);
        arena->retire();
        unsigned char *remaining = firstGoesFirst ? second : first;
        EXPECT_EQ(remaining[99], firstGoesFirst ? 2 : 1);
        std::memset(remaining, 3, 100);
        oObjectArena::release(remaining);  // the arena goes with it
    }
}

// An object its transaction deleted stays the caller's, also after the
// transaction closes and its arena is retired: it can still be read, then
// freed.
TEST_F(RuntimeTest, ADeletedObjectOutlivesItsTransaction) {
    d_Database *db = open("alpha");
    oObjectId oid = commitNote(db, 7, "stored");
    d_Transaction tx;
    tx.begin();
    Note *fresh = new (db, "Note") Note;
    fresh->text = "new and deleted";
    Note *loaded = d_Ref<Note>(oid).ptr();
    ASSERT_NE(loaded, nullptr);
    tx.deleteObject(fresh);
    tx.deleteObject(loaded);
    EXPECT_EQ(tx.getObjectCount(), 0u);
    tx.commit();
    EXPECT_STREQ(fresh->text.c_str(), "new and deleted");
    EXPECT_STREQ(loaded->text.c_str(), "stored");
    fresh->setTransaction(nullptr);
    loaded->setTransaction(nullptr);
    delete fresh;
    delete loaded;
    EXPECT_EQ(stored(oid), "<absent>");
}
