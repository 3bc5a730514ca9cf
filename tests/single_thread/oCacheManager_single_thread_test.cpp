#include "../objects/cache_support.h"

namespace {

// Without locking every operation succeeds for any transaction, and each
// release makes the entry available at once.
TEST_F(CacheTest, SingleThreadLocksAreEmpty) {
    cache->addObject(id(1), image("old"), false, tx(0));
    EXPECT_NE(cache->requestObject(id(1), tx(1)), nullptr);
    EXPECT_EQ(kindOf([&] { cache->lockObject(id(1), tx(0)); }), 0);
    EXPECT_EQ(kindOf([&] { cache->lockObject(id(1), tx(1)); }), 0);
    EXPECT_EQ(kindOf([&] { cache->requestObject(id(1), tx(0)); }), 0);
    EXPECT_EQ(kindOf([&] { cache->updateObject(id(1), image("new"), tx(2)); }), 0);
    EXPECT_EQ(text(cache->findItem(id(1))), "new");
    EXPECT_EQ(kindOf([&] { cache->releaseObject(id(1), tx(3)); }), 0);
    EXPECT_EQ(cache->whereIs(id(1)), oCacheManager::TABLE_UNPINNED);
    EXPECT_EQ(kindOf([&] { cache->releaseObject(id(1), tx(3)); }), d_Error_CacheNotFound);

    cache->requestObject(id(1), tx(0));
    cache->releaseObjectsOfTransaction(tx(2));
    EXPECT_EQ(cache->whereIs(id(1)), oCacheManager::TABLE_UNPINNED);
    cache->requestObject(id(1), tx(0));
    cache->removeObject(id(1), tx(3));
    EXPECT_EQ(cache->whereIs(id(1)), oCacheManager::TABLE_NONE);
    EXPECT_EQ(cache->getActiveCount() + cache->getUnpinnedCount(), 0u);
}

// Another transaction's end makes every entry available, so what a commit
// hands over may no longer be active: it is kept, or removed, all the same.
TEST_F(CacheTest, SingleThreadCommitFindsEntriesInAnyTable) {
    cache->addAvailableObject(id(2), image("old"), true, tx(0));
    EXPECT_EQ(kindOf([&] { cache->lockObject(id(9), tx(0)); }), 0);
    cache->updateObject(id(2), image("new"), tx(1));
    EXPECT_EQ(text(cache->findItem(id(2))), "new");
    EXPECT_EQ(cache->getPinnedCount() + cache->getUnpinnedCount(), 1u);
    cache->updateObject(id(3), image("evicted before"), tx(1));
    EXPECT_EQ(cache->whereIs(id(3)), oCacheManager::TABLE_UNPINNED);
    for (std::uint32_t r : {2u, 3u, 4u}) cache->removeObject(id(r), tx(1));
    EXPECT_EQ(cache->getPinnedCount() + cache->getUnpinnedCount() + cache->getActiveCount(), 0u);
}

}  // namespace
