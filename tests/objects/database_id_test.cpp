#include "runtime_support.h"

namespace {

// Writes a chain of two Notes in db, the first referring to the second;
// returns the first's identifier.
oObjectId writeChain(d_Database *db, long number) {
    d_Transaction tx;
    tx.begin();
    Note *head = new (db, "Note") Note;
    Note *tail = new (db, "Note") Note;
    head->number = number;
    tail->number = number + 1;
    head->next = tail;
    tx.checkpoint();
    oObjectId oid = head->get_oid();
    tx.commit();
    return oid;
}

long followChain(const oObjectId &head) {
    d_Transaction tx;
    tx.begin();
    d_Ref<Note> ref(head);
    long value = ref->number * 1000 + ref->next->number;
    EXPECT_EQ(ref->next.get_oid().database, head.database);
    tx.commit();
    return value;
}

// Two databases with the same class ids and record numbers are open at once:
// they get distinct ids, their objects never meet in the cache, and records
// keep naming their own database however the databases are reopened.
TEST_F(RuntimeTest, TwoOpenDatabasesKeepTheirObjectsApart) {
    d_Database *alpha = open("alpha");
    d_Database *beta = open("beta");
    ASSERT_EQ(idOf(alpha), 0);
    ASSERT_EQ(idOf(beta), 1);
    EXPECT_EQ(objects()->getDatabase(0), alpha);
    EXPECT_EQ(objects()->getDatabase(1), beta);
    EXPECT_EQ(objects()->getDatabase(2), nullptr);

    oObjectId a = writeChain(alpha, 1);
    oObjectId b = writeChain(beta, 5);
    EXPECT_EQ(a.record, b.record);
    EXPECT_EQ(a.classId, b.classId);
    EXPECT_NE(a, b);
    EXPECT_EQ(followChain(a), 1002);
    EXPECT_EQ(followChain(b), 5006);
    EXPECT_NE(cache()->findItem(a), cache()->findItem(b));

    // The reference inside beta's record names its own database as 0.
    std::string record = stored(b);
    const std::size_t nextSlot = 4 + 8;  // after number and the text descriptor
    ASSERT_GE(record.size(), nextSlot + 8);
    EXPECT_EQ(record[nextSlot + 1], 0);

    // Reopened alone, beta is database 0; reopened beside it, alpha is 1.
    close(alpha, "alpha");
    close(beta, "beta");
    EXPECT_EQ(cache()->getUnpinnedCount() + cache()->getActiveCount(), 0u);
    beta = open("beta", false);
    alpha = open("alpha", false);
    ASSERT_EQ(idOf(beta), 0);
    ASSERT_EQ(idOf(alpha), 1);
    EXPECT_EQ(followChain(oObjectId{1, 0, b.classId, b.record}), 5006);
    EXPECT_EQ(followChain(oObjectId{1, 1, a.classId, a.record}), 1002);

    // A change written under the new ids reads back under the old ones.
    {
        d_Transaction tx;
        tx.begin();
        Note *head = d_Ref<Note>(oObjectId{1, 1, a.classId, a.record}).ptr();
        head->next = head->next.ptr();
        head->number = 7;
        head->mark_modified();
        tx.commit();
    }
    close(alpha, "alpha");
    close(beta, "beta");
    alpha = open("alpha", false);
    ASSERT_EQ(idOf(alpha), 0);
    EXPECT_EQ(followChain(a), 7002);
}

TEST_F(RuntimeTest, EveryOpenDatabaseHasItsOwnId) {
    std::vector<oStorage *> storages;
    for (unsigned long i = 0; i < oObjectManager::MAX_DATABASES; ++i) {
        storages.push_back(new oStorage());
        EXPECT_EQ(objects()->addStorage(storages.back()), i);
    }
    oStorage *extra = new oStorage();
    EXPECT_EQ(kindsOf([&] { objects()->addStorage(extra); }), std::vector<long>{d_Error_DatabaseOpenFailed});
    delete extra;
    // A freed id is the next one handed out.
    objects()->closeStorage(storages[7]);
    oStorage *again = new oStorage();
    EXPECT_EQ(objects()->addStorage(again), 7u);
}

}  // namespace
