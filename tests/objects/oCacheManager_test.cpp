/*
 * Tests the object cache through the CacheTest fixture, covering locks, tables and eviction. A
 * table of transitions drives request, lock, update, release and remove calls by numbered
 * transactions against one entry, and checks each call's error kind and message, the table the
 * entry ends in and its image. The other tests check how entries move between the active, unpinned
 * and pinned tables, which entries a full or zero-size cache keeps or evicts, release by
 * transaction and by database, and replacement of kept images. The transition test rebuilds the
 * cache for each case by calling TearDown and then SetUp.
 */
#include <memory>
#include <string>
#include <vector>

#include "cache_support.h"

namespace {

// The five cache calls a step can make; the switch in the transition test maps each one to a
// single oCacheManager method.
enum Op { Request, Lock, Update, Release, Remove };

// One call made by the transaction numbered tx against the case's single entry, with the outcome
// the call must produce.
struct Step {
    Op op;
    int tx;
    long kind;           // expected error, 0 for none
    // An empty string is not the same as null: it requires the message to be exactly the error's
    // description with nothing after it.
    const char *detail;  // expected text after the description, or null to skip
};

// A named sequence of steps, with the table the entry must end in and, when it is still cached,
// its final image.
struct Transition {
    const char *name;
    std::vector<Step> steps;
    oCacheManager::tables endsIn;
    // Null only where endsIn is TABLE_NONE, because no entry is left whose image could be read.
    const char *image;  // image of the entry at the end, when it is still cached
};

// Every case starts with one image loaded by transaction 0 ("old").
const Transition transitions[] = {
    {"sole reader takes and gives back the exclusive lock",
     {{Lock, 0, 0, nullptr}, {Lock, 0, 0, nullptr}, {Update, 0, 0, nullptr}, {Release, 0, 0, nullptr}},
     oCacheManager::TABLE_UNPINNED,
     "new"},
    {"two readers: neither may lock until one leaves",
     {{Request, 1, 0, nullptr},
      {Lock, 0, d_Error_CacheLockConflict, ""},
      {Lock, 1, d_Error_CacheLockConflict, ""},
      {Release, 1, 0, nullptr},
      {Lock, 0, 0, nullptr}},
     oCacheManager::TABLE_ACTIVE,
     "old"},
    {"a transaction that is not the sole reader",
     {{Lock, 1, d_Error_CacheLockConflict, "tx wasn't reader"}},
     oCacheManager::TABLE_ACTIVE,
     "old"},
    {"the first reader leaves: the one that came later is the sole reader",
     {{Request, 1, 0, nullptr}, {Release, 0, 0, nullptr}, {Lock, 1, 0, nullptr}, {Release, 1, 0, nullptr}},
     oCacheManager::TABLE_UNPINNED,
     "old"},
    {"readers leave in any order; the last one left may lock",
     {{Request, 1, 0, nullptr},
      {Request, 2, 0, nullptr},
      {Release, 1, 0, nullptr},
      {Release, 0, 0, nullptr},
      {Lock, 1, d_Error_CacheLockConflict, "tx wasn't reader"},
      {Lock, 2, 0, nullptr}},
     oCacheManager::TABLE_ACTIVE,
     "old"},
    {"a reader listed twice counts as two",
     {{Request, 0, 0, nullptr},
      {Lock, 0, d_Error_CacheLockConflict, ""},
      {Release, 0, 0, nullptr},
      {Lock, 0, 0, nullptr}},
     oCacheManager::TABLE_ACTIVE,
     "old"},
    {"the owner, and anyone else, cannot read a locked entry",
     {{Lock, 0, 0, nullptr},
      {Request, 0, d_Error_ObjectLockedExclusive, ""},
      {Request, 1, d_Error_ObjectLockedExclusive, ""},
      {Lock, 1, d_Error_ObjectLockedExclusive, ""},
      {Release, 1, d_Error_CacheNotOwner, "1:0:100:7"}},
     oCacheManager::TABLE_ACTIVE,
     "old"},
    {"a reader that is not the owner cannot update",
     {{Update, 0, d_Error_CacheNotLocked, ""}},
     oCacheManager::TABLE_ACTIVE,
     "old"},
    {"release by a transaction without a lock",
     {{Release, 1, d_Error_CacheNotOwner, "1:0:100:7"},
      {Release, 0, 0, nullptr},
      {Release, 0, d_Error_CacheNotFound, "1:0:100:7"}},
     oCacheManager::TABLE_UNPINNED,
     "old"},
    {"remove destroys the entry whatever other locks it carries",
     {{Request, 1, 0, nullptr},
      {Remove, 2, d_Error_CacheNotOwner, "1:0:100:7"},
      {Remove, 0, 0, nullptr},
      {Remove, 1, d_Error_CacheNotFound, "1:0:100:7"}},
     oCacheManager::TABLE_NONE,
     nullptr},
};

// Each case runs with the first image handed in, and with it made from the
// record's bytes in one block with its entry (which an update replaces while
// the block stays; the sanitizer checks that each is released once).
TEST_F(CacheTest, LockTransitionsAndTheirErrors) {
    // Each transition runs twice: even runs hand the image in and odd runs build it from record
    // bytes, and run / 2 picks the transition. With the ten transitions this gives runs 0 to 19,
    // so run 5 is the third transition with its image in the block.
    for (int run = 0; run < 2 * static_cast<int>(sizeof transitions / sizeof transitions[0]); ++run) {
        const bool inBlock = run % 2 == 1;
        const Transition &t = transitions[run / 2];
        SCOPED_TRACE(t.name);
        SCOPED_TRACE(inBlock ? "image in the entry's block" : "image handed in");
        // TearDown comes before SetUp so that no entry, reader or lock from the previous case
        // carries into this one.
        TearDown();  // a fresh cache per case
        SetUp();
        const oObjectId oid = id(7);
        if (inBlock) {
            // The 3 is the byte length of "old". Reading the image back straight away shows that
            // the block holds the record's bytes.
            EXPECT_EQ(std::string(cache->addRecord(oid, "old", 3, false, tx(0))->data(), 3), "old");
        } else {
            cache->addObject(oid, image("old"), false, tx(0));
        }
        for (size_t i = 0; i < t.steps.size(); ++i) {
            const Step &s = t.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            std::string message;
            // kindOf gives the error kind the call raised, or 0 when it raised none, and fills in
            // message for the detail check.
            long kind = kindOf(
                [&] {
                    switch (s.op) {
                        case Request: cache->requestObject(oid, tx(s.tx)); break;
                        case Lock: cache->lockObject(oid, tx(s.tx)); break;
                        case Update: cache->updateObject(oid, image("new"), tx(s.tx)); break;
                        case Release: cache->releaseObject(oid, tx(s.tx)); break;
                        case Remove: cache->removeObject(oid, tx(s.tx)); break;
                    }
                },
                &message);
            EXPECT_EQ(kind, s.kind);
            if (s.detail != nullptr) {
                // The expected message is the error's description followed by the detail; the
                // detail strings are the identifier's text as the cache reports it.
                EXPECT_EQ(message, std::string(d_Error::findDescription(s.kind)) + s.detail);
            }
        }
        EXPECT_EQ(cache->whereIs(oid), t.endsIn);
        if (t.image != nullptr) {
            EXPECT_EQ(text(cache->findItem(oid)), t.image);
        }
        // No transition pins its entry, so an entry that is kept counts once in the active or
        // unpinned table, and an entry that was removed counts nowhere.
        EXPECT_EQ(cache->getActiveCount() + cache->getUnpinnedCount(),
                  t.endsIn == oCacheManager::TABLE_NONE ? 0u : 1u);
    }
}

// Adding an identifier that is already active fails with CacheInsert, and the first image and its
// single entry remain.
TEST_F(CacheTest, AddingAnActiveIdentifierKeepsTheEntry) {
    cache->addObject(id(1), image("first"), false, tx(0));
    std::string message;
    EXPECT_EQ(kindOf([&] { cache->addObject(id(1), image("second"), false, tx(1)); }, &message), d_Error_CacheInsert);
    EXPECT_EQ(message, std::string(d_Error::findDescription(d_Error_CacheInsert)) + "1:0:100:1");
    EXPECT_EQ(text(cache->findItem(id(1))), "first");
    EXPECT_EQ(cache->getActiveCount(), 1u);
}

// The image of an entry's own block is handed over as a copy that outlives
// the entry; the record's bytes may be none.
TEST_F(CacheTest, ImageInTheEntrysBlockIsHandedOverAsACopy) {
    // The empty string checks that a zero-length record still gives an image that can be taken.
    for (const std::string &bytes : {std::string("record bytes"), std::string()}) {
        SCOPED_TRACE(bytes.size());
        std::unique_ptr<oCacheItem> item(oCacheItem::createWithRecord(bytes.data(), bytes.size(), false, tx(0)));
        EXPECT_EQ(text(item.get()), bytes);
        // After takeImage the entry holds no image. The item is destroyed before the copy is read,
        // which shows that the copy outlives its entry.
        std::unique_ptr<d_Binary> taken(item->takeImage());
        EXPECT_EQ(item->getImage(), nullptr);
        item.reset();
        EXPECT_EQ(std::string(taken->data(), taken->getLength()), bytes);
    }
}

TEST_F(CacheTest, RequestMovesAnAvailableEntryBackToActive) {
    // Requesting an identifier that is not cached returns null and creates no entry.
    EXPECT_EQ(cache->requestObject(id(3), tx(0)), nullptr);
    EXPECT_EQ(cache->whereIs(id(3)), oCacheManager::TABLE_NONE);
    // The pinned flag chooses the table: false puts the entry in the unpinned table and true in
    // the pinned one.
    cache->addAvailableObject(id(3), image("u"), false, tx(0));
    cache->addAvailableObject(id(4), image("p"), true, tx(0));
    EXPECT_EQ(cache->getUnpinnedCount(), 1u);
    EXPECT_EQ(cache->getPinnedCount(), 1u);
    // A request by another transaction moves an entry to the active table, whichever table held it
    // before.
    for (std::uint32_t record : {3u, 4u}) {
        d_Binary *got = cache->requestObject(id(record), tx(1));
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(cache->whereIs(id(record)), oCacheManager::TABLE_ACTIVE);
    }
    EXPECT_EQ(cache->getUnpinnedCount() + cache->getPinnedCount(), 0u);
    EXPECT_EQ(cache->getActiveCount(), 2u);
    // Releasing puts each back by its pinned flag.
    cache->releaseObjectsOfTransaction(tx(1));
    EXPECT_EQ(cache->whereIs(id(3)), oCacheManager::TABLE_UNPINNED);
    EXPECT_EQ(cache->whereIs(id(4)), oCacheManager::TABLE_PINNED);
}

TEST_F(CacheTest, FullCacheKeepsTheFirstUnpinnedEntries) {
    // Each entry is released straight after it is added, so it goes to the unpinned table. Entry
    // DEFAULT_SIZE + 1 finds the table full and is dropped, while the earlier entries stay.
    for (std::uint32_t r = 1; r <= oCacheManager::DEFAULT_SIZE + 1; ++r) {
        cache->addObject(id(r), image("x"), false, tx(0));
        cache->releaseObject(id(r), tx(0));
    }
    EXPECT_EQ(cache->getUnpinnedCount(), oCacheManager::DEFAULT_SIZE);
    EXPECT_EQ(cache->whereIs(id(oCacheManager::DEFAULT_SIZE)), oCacheManager::TABLE_UNPINNED);
    EXPECT_EQ(cache->whereIs(id(oCacheManager::DEFAULT_SIZE + 1)), oCacheManager::TABLE_NONE);
    EXPECT_EQ(cache->getActiveCount(), 0u);
}

// A transaction's end releases its entries in identifier order, whatever
// order they were loaded in, so a full cache keeps the smallest identifiers.
TEST_F(CacheTest, TransactionEndKeepsTheSmallestIdentifiersWhenFull) {
    // Eleven entries are loaded out of order and released together with room for four. The ones
    // kept are the smallest in bytewise order: class 0x0200 record 0, then records 1, 2 and 3.
    // Records 5 to 250 are dropped.
    cache->setSize(4);
    for (std::uint32_t r : {100u, 3u, 250u, 1u, 70u, 2u, 130u, 5u, 47u, 18u})
        cache->addObject(id(r), image("x"), false, tx(0));
    cache->addObject(id(0, 0x0200), image("x"), false, tx(0));  // bytewise before class 100 (64 00)
    cache->releaseObjectsOfTransaction(tx(0));
    EXPECT_EQ(cache->getActiveCount(), 0u);
    EXPECT_EQ(cache->getUnpinnedCount(), 4u);
    for (std::uint32_t r : {1u, 2u, 3u}) EXPECT_EQ(cache->whereIs(id(r)), oCacheManager::TABLE_UNPINNED) << r;
    EXPECT_EQ(cache->whereIs(id(0, 0x0200)), oCacheManager::TABLE_UNPINNED);
    for (std::uint32_t r : {5u, 18u, 47u, 70u, 100u, 130u, 250u})
        EXPECT_EQ(cache->whereIs(id(r)), oCacheManager::TABLE_NONE) << r;
}

// Eviction is by identifier order, bytewise: class 0x0200 is stored 00 02 and
// so comes before class 0x0001 (01 00).
TEST_F(CacheTest, PinnedEntriesEvictUnpinnedFirstSmallestIdentifierFirst) {
    // With a size of 3 there are two unpinned entries and one pinned entry. A fourth entry that is
    // available and unpinned is refused rather than evicting one of them.
    cache->setSize(3);
    cache->addAvailableObject(id(9, 0x0001), image("a"), false, tx(0));
    cache->addAvailableObject(id(9, 0x0200), image("b"), false, tx(0));
    cache->addAvailableObject(id(5, 0x0001), image("c"), true, tx(0));
    cache->addAvailableObject(id(1, 0x0001), image("refused"), false, tx(0));
    EXPECT_EQ(cache->whereIs(id(1, 0x0001)), oCacheManager::TABLE_NONE);

    const struct {
        oObjectId added;
        oObjectId evicted;
    } steps[] = {
        {id(6, 0x0001), id(9, 0x0200)},  // smallest unpinned
        {id(7, 0x0001), id(9, 0x0001)},  // the last unpinned
        {id(8, 0x0001), id(5, 0x0001)},  // no unpinned left: smallest pinned
    };
    // Each pinned entry released into the full cache evicts exactly one entry, so the total stays
    // at 3. Unpinned entries go first, in bytewise identifier order, and only then the smallest
    // pinned entry, record 5.
    for (const auto &step : steps) {
        cache->addObject(step.added, image("p"), true, tx(1));
        cache->releaseObject(step.added, tx(1));
        EXPECT_EQ(cache->whereIs(step.evicted), oCacheManager::TABLE_NONE) << step.evicted.toString().c_str();
        EXPECT_EQ(cache->whereIs(step.added), oCacheManager::TABLE_PINNED);
        EXPECT_EQ(cache->getPinnedCount() + cache->getUnpinnedCount(), 3u);
    }
}

TEST_F(CacheTest, SizeZeroKeepsOnlyTheLastPinnedEntry) {
    cache->addAvailableObject(id(1), image("a"), false, tx(0));
    cache->addAvailableObject(id(2), image("b"), true, tx(0));
    // Shrinking the size to zero empties both the pinned and the unpinned tables.
    cache->setSize(0);
    EXPECT_EQ(cache->getPinnedCount() + cache->getUnpinnedCount(), 0u);

    // At size zero an unpinned entry is never kept. A pinned entry is kept alone, until the next
    // pinned entry replaces it.
    cache->addAvailableObject(id(3), image("c"), false, tx(0));
    EXPECT_EQ(cache->whereIs(id(3)), oCacheManager::TABLE_NONE);
    cache->addAvailableObject(id(4), image("d"), true, tx(0));
    EXPECT_EQ(cache->whereIs(id(4)), oCacheManager::TABLE_PINNED);
    cache->addAvailableObject(id(5), image("e"), true, tx(0));
    EXPECT_EQ(cache->whereIs(id(4)), oCacheManager::TABLE_NONE);
    EXPECT_EQ(cache->whereIs(id(5)), oCacheManager::TABLE_PINNED);
    EXPECT_EQ(cache->getPinnedCount(), 1u);
}

TEST_F(CacheTest, ReleasesByTransactionAndByDatabase) {
    cache->addObject(id(1), image("a"), false, tx(0));
    // Transaction 0 now reads entry 1 twice and transaction 1 reads it once. Releasing transaction
    // 0 clears both of its reads, which leaves transaction 1 as the sole reader, so its lock
    // succeeds.
    cache->requestObject(id(1), tx(0));  // read twice
    cache->requestObject(id(1), tx(1));
    cache->addObject(id(2), image("b"), false, tx(0));
    cache->lockObject(id(2), tx(0));
    cache->addObject(id(3), image("c"), false, tx(1));

    cache->releaseObjectsOfTransaction(tx(0));
    EXPECT_EQ(cache->whereIs(id(1)), oCacheManager::TABLE_ACTIVE);  // still read by 1
    EXPECT_EQ(cache->whereIs(id(2)), oCacheManager::TABLE_UNPINNED);
    EXPECT_EQ(kindOf([&] { cache->lockObject(id(1), tx(1)); }), 0);  // 0 no longer reads it

    // A second database's entries, locked or not, all go; the first's stay.
    cache->addObject(id(1, 100, 1), image("d"), false, tx(2));
    cache->lockObject(id(1, 100, 1), tx(2));
    cache->addAvailableObject(id(2, 100, 1), image("e"), true, tx(2));
    cache->addAvailableObject(id(3, 100, 1), image("f"), false, tx(2));
    // All entries of database 1 go, whoever reads, locks or owns them. Left are the active entries
    // 1 and 3 and the unpinned entry 2 of database 0.
    cache->releaseObjectsOfDatabase(1, tx(0));
    for (std::uint32_t r : {1u, 2u, 3u}) EXPECT_EQ(cache->whereIs(id(r, 100, 1)), oCacheManager::TABLE_NONE);
    EXPECT_EQ(cache->getActiveCount(), 2u);
    EXPECT_EQ(cache->getUnpinnedCount(), 1u);
    EXPECT_EQ(cache->getPinnedCount(), 0u);
}

// A commit can write an identifier the cache already keeps; the newer image
// wins and the identifier stays in one table, counted once.
TEST_F(CacheTest, AvailableImageOfAKeptIdentifierReplacesIt) {
    cache->addAvailableObject(id(1), image("old"), false, tx(0));
    // Adding the same identifier again moves it from the unpinned table to the pinned one, so it
    // is still counted once.
    cache->addAvailableObject(id(1), image("pinned"), true, tx(0));
    EXPECT_EQ(cache->whereIs(id(1)), oCacheManager::TABLE_PINNED);
    EXPECT_EQ(cache->getPinnedCount() + cache->getUnpinnedCount(), 1u);
    cache->requestObject(id(1), tx(1));
    // The entry is active for transaction 1, so the newer image replaces the image in place and
    // the entry stays active.
    cache->addAvailableObject(id(1), image("newest"), false, tx(0));
    EXPECT_EQ(text(cache->findItem(id(1))), "newest");
    EXPECT_EQ(cache->getActiveCount(), 1u);
    EXPECT_EQ(cache->getPinnedCount() + cache->getUnpinnedCount(), 0u);
}

// A full cache drops a written image that has no place, yet one of an
// identifier it keeps (available in either table, or active) still replaces
// the kept image.
TEST_F(CacheTest, FullCacheStillReplacesTheImagesOfIdentifiersItKeeps) {
    // Records 1 and 2 fill the size of 2, and record 3 is active beyond it. The cases show that
    // record 1 is replaced in its table, record 2 moves to the unpinned table, record 3 stays
    // active, and record 4, which is new, is dropped.
    cache->setSize(2);
    cache->addAvailableObject(id(1), image("one"), false, tx(0));
    cache->addAvailableObject(id(2), image("two"), true, tx(0));
    cache->addObject(id(3), image("three"), false, tx(1));  // active, beyond the size
    struct Case {
        std::uint32_t record;
        bool pinned;
        oCacheManager::tables where;
    } cases[] = {
        {1, false, oCacheManager::TABLE_UNPINNED},
        {2, false, oCacheManager::TABLE_UNPINNED},  // moved from the pinned table
        {3, false, oCacheManager::TABLE_ACTIVE},
        {4, false, oCacheManager::TABLE_NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        cache->addAvailableObject(id(c.record), image("newer"), c.pinned, tx(0));
        EXPECT_EQ(cache->whereIs(id(c.record)), c.where);
        if (c.where != oCacheManager::TABLE_NONE) {
            EXPECT_EQ(text(cache->findItem(id(c.record))), "newer");
        }
    }
    EXPECT_EQ(cache->getPinnedCount() + cache->getUnpinnedCount(), 2u);
}

TEST_F(CacheTest, PolicyIsStored) {
    // The policy starts as POLICY_NORMAL, and the setter's value is read back unchanged.
    EXPECT_EQ(cache->getCachePolicy(), oCacheManager::POLICY_NORMAL);
    cache->setCachePolicy(oCacheManager::POLICY_PIN);
    EXPECT_EQ(cache->getCachePolicy(), oCacheManager::POLICY_PIN);
}

}  // namespace
