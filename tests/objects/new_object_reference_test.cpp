#include <functional>

#include "runtime_support.h"

namespace {

// A new object has no record number until it is written. A reference taken
// from it before then must reach that object afterwards or fail with 1023;
// it never reaches the stored object that has record 0 of the class, nor a
// new object that took the freed memory in a later transaction.
class NewObjectReferenceTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        db = open("refs");
        recordZero = commitNote(db, 111);  // what the kept reference must never reach
        ASSERT_EQ(recordZero.record, 0u);
    }

    d_Database *db = nullptr;
    oObjectId recordZero{};
};

TEST_F(NewObjectReferenceTest, AKeptReferenceReachesItsObjectOrFails) {
    struct Case {
        const char *what;
        // Takes the reference from a new Note numbered 222 in tx and ends
        // tx; returns the reference kept.
        std::function<d_Ref<Note>(d_Database *db, d_Transaction &tx)> keep;
        long number;  // what following it in the next transaction gives; 0: it fails with 1023
    };
    const std::vector<Case> cases = {
        {"taken, then the object is committed",
         [](d_Database *db, d_Transaction &tx) {
             d_Ref<Note> kept(new (db, "Note") Note);
             kept->number = 222;
             tx.commit();
             return kept;
         },
         0},
        {"taken, then the transaction aborts",
         [](d_Database *db, d_Transaction &tx) {
             d_Ref<Note> kept(new (db, "Note") Note);
             kept->number = 222;
             tx.abort();
             return kept;
         },
         0},
        {"followed after a checkpoint gave the number",
         [](d_Database *db, d_Transaction &tx) {
             d_Ref<Note> kept(new (db, "Note") Note);
             kept->number = 222;
             tx.checkpoint();
             EXPECT_EQ(kept->number, 222);  // learns the number
             tx.commit();
             return kept;
         },
         222},
        {"written into another object that is committed",
         [](d_Database *db, d_Transaction &tx) {
             Note *target = new (db, "Note") Note;
             target->number = 222;
             Note *holder = new (db, "Note") Note;
             holder->next = target;
             tx.checkpoint();
             d_Ref<Note> kept = holder->next;  // the record holds the number
             tx.commit();
             return kept;
         },
         222},
        {"taken from an object whose number was reserved",
         [](d_Database *db, d_Transaction &tx) {
             Note *holder = new (db, "Note") Note;
             Note *target = new (db, "Note") Note;  // written after the holder reserved its number
             target->number = 222;
             holder->next = target;
             d_Ref<Note> kept(target);
             tx.checkpoint();
             EXPECT_EQ(kept->number, 222);
             EXPECT_FALSE(kept.is_unnumbered());
             tx.commit();
             return kept;
         },
         222},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        d_Ref<Note> kept;
        {
            d_Transaction tx;
            tx.begin();
            kept = c.keep(db, tx);
        }
        d_Transaction tx;
        tx.begin();
        // New objects of the same class may take the freed memory.
        for (int i = 0; i < 8; ++i) (new (db, "Note") Note)->number = 333;
        if (c.number != 0) {
            EXPECT_EQ(kept->number, c.number);
        } else {
            EXPECT_EQ(kindsOf([&] { kept.ptr(); }), std::vector<long>{d_Error_RefUnnumbered});
            EXPECT_EQ(kindsOf([&] { kept.delete_object(); }), std::vector<long>{d_Error_RefUnnumbered});
        }
        tx.abort();
    }
    d_Transaction tx;
    tx.begin();
    EXPECT_EQ(d_Ref<Note>(recordZero)->number, 111);
    tx.commit();
}

// Within its transaction the reference reaches its own object only, also
// when the object is deleted and another new one takes its memory.
TEST_F(NewObjectReferenceTest, ReachesOnlyTheObjectItWasTakenFrom) {
    d_Transaction tx;
    tx.begin();
    Note *first = new (db, "Note") Note;
    d_Ref<Note> kept(first);
    EXPECT_TRUE(kept.is_unnumbered());
    EXPECT_EQ(kept.ptr(), first);
    delete first;  // never written: leaves nothing
    for (int i = 0; i < 8; ++i) (new (db, "Note") Note)->number = 333;
    EXPECT_EQ(kindsOf([&] { kept.ptr(); }), std::vector<long>{d_Error_RefUnnumbered});
    tx.abort();
}

// Writing a reference whose object is gone stores nothing: the commit fails
// and the class gets no record.
TEST_F(NewObjectReferenceTest, AReferenceWhoseObjectIsGoneIsNotWritten) {
    d_Ref<Note> kept;
    {
        d_Transaction tx;
        tx.begin();
        kept = new (db, "Note") Note;
        tx.abort();
    }
    oStorage *storage = objects()->getStorage(db);
    unsigned long before = 0;
    storage->countRecords(oInterfaceManager::getRefId(recordZero.classId), before);
    d_Transaction tx;
    tx.begin();
    Note *holder = new (db, "Note") Note;
    holder->next = kept;
    std::vector<long> kinds = kindsOf([&] { tx.commit(); });
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), d_Error_TransactionCommit);
    EXPECT_EQ(kinds.back(), d_Error_RefUnnumbered);
    tx.abort();
    unsigned long after = 0;
    storage->countRecords(oInterfaceManager::getRefId(recordZero.classId), after);
    EXPECT_EQ(after, before);
}

}  // namespace
