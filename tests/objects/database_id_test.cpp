#include "runtime_support.h"

#include <algorithm>
#include <functional>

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

bool contains(const std::vector<long> &kinds, long kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Open ids depend on the opening order and the process, so a record that
// named another database by its open id would name another database later:
// a commit that would write such a reference fails and writes nothing, in
// either direction, whatever holds the reference.
TEST_F(RuntimeTest, ReferencesIntoAnotherDatabaseAreRefusedAndWriteNothing) {
    struct Case {
        const char *what;
        // Puts a reference to `target` (an object of `to`) into an object of
        // `from`; `loaded` is a stored Note of `from`.
        std::function<void(d_Database *from, d_Database *to, const oObjectId &target, const oObjectId &loaded)> refer;
    };
    const std::vector<Case> cases = {
        {"a new object names a stored one",
         [](d_Database *from, d_Database *, const oObjectId &target, const oObjectId &) {
             Note *note = new (from, "Note") Note;
             note->next = d_Ref<Note>(target);
         }},
        {"a loaded object is changed to name one",
         [](d_Database *, d_Database *, const oObjectId &target, const oObjectId &loaded) {
             Note *note = d_Ref<Note>(loaded).ptr();
             note->mark_modified();
             note->next = d_Ref<Note>(target);
         }},
        {"a new object names a new one",
         [](d_Database *from, d_Database *to, const oObjectId &, const oObjectId &) {
             Note *note = new (from, "Note") Note;
             note->next = new (to, "Note") Note;
         }},
        {"a vector element names one",
         [](d_Database *from, d_Database *, const oObjectId &target, const oObjectId &) {
             Block *block = new (from, "Block") Block;
             block->values.push_back(d_Ref_Any(target));
         }},
    };
    d_Database *alpha = open("alpha");
    d_Database *beta = open("beta");
    std::map<d_Database *, std::string> names = {{alpha, "alpha"}, {beta, "beta"}};
    std::map<d_Database *, oObjectId> notes = {{alpha, commitNote(alpha, 10)}, {beta, commitNote(beta, 20)}};
    for (const Case &c : cases) {
        for (auto direction : {std::make_pair(alpha, beta), std::make_pair(beta, alpha)}) {
            d_Database *from = direction.first;
            d_Database *to = direction.second;
            SCOPED_TRACE(std::string(c.what) + " from " + names[from]);
            auto before = std::make_pair(filesOf(dir.file("alpha")), filesOf(dir.file("beta")));
            d_Transaction tx;
            tx.begin();
            c.refer(from, to, notes[to], notes[from]);
            Caught caught = catchError([&] { tx.commit(); });
            EXPECT_TRUE(contains(caught.kinds, d_Error_TransactionCommit));
            EXPECT_TRUE(contains(caught.kinds, d_Error_RefOtherDatabase));
            tx.abort();
            EXPECT_TRUE(before == std::make_pair(filesOf(dir.file("alpha")), filesOf(dir.file("beta"))));
        }
    }
    // References within each database are written as before.
    oObjectId a = writeChain(alpha, 1);
    oObjectId b = writeChain(beta, 5);
    EXPECT_EQ(followChain(a), 1002);
    EXPECT_EQ(followChain(b), 5006);
}

// A stored identifier with a database id other than 0 (which no commit
// writes) is followed in no opening order: it never reaches an object of
// whatever database has that open id.
TEST_F(RuntimeTest, StoredReferenceIntoAnotherDatabaseReachesNoObject) {
    d_Database *alpha = open("alpha");
    d_Database *beta = open("beta");
    oObjectId a = writeChain(alpha, 1);
    writeChain(beta, 5);
    // Database id 1 written into alpha's reference, as a writer that stored
    // open ids would have left it.
    std::string record = stored(a);
    const std::size_t nextSlot = 4 + 8;
    record[nextSlot + 1] = 1;
    d_Binary bytes(record.data(), static_cast<unsigned long>(record.size()));
    objects()->getStorage(alpha)->setRecord(oInterfaceManager::getRefId(a.classId), a.record, bytes);
    close(alpha, "alpha");
    close(beta, "beta");
    for (bool alphaFirst : {true, false}) {
        SCOPED_TRACE(alphaFirst ? "alpha opened first" : "beta opened first");
        d_Database *first = open(alphaFirst ? "alpha" : "beta", false);
        d_Database *second = open(alphaFirst ? "beta" : "alpha", false);
        d_Database *opened = alphaFirst ? first : second;
        d_Transaction tx;
        tx.begin();
        d_Ref<Note> head(oObjectId{1, idOf(opened), a.classId, a.record});
        EXPECT_EQ(head->number, alphaFirst ? 1 : 2);  // the first round writes 2
        EXPECT_EQ(head->next.get_oid().database, oStreamable::OTHER_DATABASE);
        Caught caught = catchError([&] { head->next.ptr(); });
        EXPECT_EQ(caught.kinds, (std::vector<long>{d_Error_ObjectLoad, d_Error_StorageNotFound}));
        // Written back, it still reaches nothing.
        head->mark_modified();
        head->number = alphaFirst ? 2 : 3;
        tx.commit();
        tx.begin();
        d_Ref<Note> again(oObjectId{1, idOf(opened), a.classId, a.record});
        EXPECT_EQ(again->number, alphaFirst ? 2 : 3);
        EXPECT_EQ(kindsOf([&] { again->next.ptr(); }),
                  (std::vector<long>{d_Error_ObjectLoad, d_Error_StorageNotFound}));
        tx.commit();
        close(first, alphaFirst ? "alpha" : "beta");
        close(second, alphaFirst ? "beta" : "alpha");
    }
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
