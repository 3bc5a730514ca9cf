#include <cstdint>
#include <stdexcept>
#include <vector>

#include "objects/oObjectArena.h"
#include "runtime_support.h"

namespace {

TEST_F(RuntimeTest, BeginRefusesWhatItCannotStart) {
    d_Transaction idle;
    idle.commit();  // never begun: nothing happens
    idle.checkpoint();
    EXPECT_EQ(idle.getStatus(), d_Transaction::CLOSED);

    d_Transaction tx;
    tx.begin();
    EXPECT_EQ(kindsOf([&] { tx.begin(); }), std::vector<long>{d_Error_TransactionOpen});
    EXPECT_EQ(d_Transaction::current(), &tx);
    d_Transaction inner;
    inner.begin();
    EXPECT_EQ(d_Transaction::current(), &inner);
    inner.commit();
    EXPECT_EQ(d_Transaction::current(), &tx);
    tx.commit();
    EXPECT_EQ(d_Transaction::current(), nullptr);

    TearDown();
    d_Transaction early;
    EXPECT_EQ(kindsOf([&] { early.begin(); }), std::vector<long>{d_Error_NotInitialized});
    SetUp();
}

// What each kind of object leaves in storage and in the cache after a commit.
TEST_F(RuntimeTest, CommitWritesEachStateAndHandsTheImagesOver) {
    d_Database *db = open("alpha");
    oObjectId modified = commitNote(db, 1, "before");
    oObjectId deleted = commitNote(db, 2, "doomed");
    oObjectId untouched = commitNote(db, 3, "same");

    d_Transaction tx;
    tx.begin();
    Note *fresh = new (db, "Note") Note;
    fresh->number = 10;
    fresh->pin();
    Note *target = new (db, "Note") Note;
    target->number = 11;
    fresh->next = target;  // target gets a reserved number when fresh is written
    Note *changed = d_Ref<Note>(modified).ptr();
    changed->text = "after";
    changed->mark_modified();
    ASSERT_NE(d_Ref<Note>(untouched).ptr(), nullptr);
    d_Ref_Any(deleted).delete_object();
    Note *dropped = new (db, "Note") Note;  // new and deleted: no trace
    d_Ref<Note>(dropped).delete_object();
    EXPECT_EQ(tx.getObjectCount(), 4u);
    EXPECT_EQ(tx.getDeletedCount(), 1u);
    tx.commit();

    EXPECT_EQ(tx.getStatus(), d_Transaction::CLOSED);
    EXPECT_EQ(tx.getObjectCount(), 0u);
    EXPECT_EQ(tx.getReservedCount(), 0u);
    EXPECT_EQ(tx.getDeletedCount(), 0u);
    EXPECT_EQ(stored(deleted), "<absent>");
    EXPECT_EQ(cache()->whereIs(deleted), oCacheManager::TABLE_NONE);
    EXPECT_EQ(cache()->getActiveCount(), 0u);
    unsigned long count = 0;
    objects()->getStorage(db)->countRecords(2, count);
    EXPECT_EQ(count, 5u);  // numbers handed out: three before, two new

    d_Transaction reader;
    reader.begin();
    Note *back = d_Ref<Note>(modified).ptr();
    EXPECT_STREQ(back->text.c_str(), "after");
    EXPECT_EQ(cache()->findItem(modified)->getImage()->getLength(), stored(modified).size());
    reader.commit();

    // The new objects went to the cache as available entries, by pinned flag.
    oObjectId freshId{1, idOf(db), 101, 0}, targetId{1, idOf(db), 101, 0};
    d_Transaction finder;
    finder.begin();
    for (std::uint32_t r = 0; r < count; ++r) {
        oObjectId oid{1, idOf(db), 101, r};
        if (oid == deleted || oid == modified || oid == untouched) continue;
        if (stored(oid) == "<absent>") continue;
        Note *note = d_Ref<Note>(oid).ptr();
        if (note->number == 10) freshId = oid;
        if (note->number == 11) targetId = oid;
    }
    Note *freshBack = d_Ref<Note>(freshId).ptr();
    ASSERT_NE(freshBack, nullptr);
    EXPECT_EQ(freshBack->next.get_oid(), targetId);
    EXPECT_EQ(freshBack->next->number, 11);
    finder.abort();
    EXPECT_EQ(cache()->whereIs(freshId), oCacheManager::TABLE_PINNED);
    EXPECT_EQ(cache()->whereIs(targetId), oCacheManager::TABLE_UNPINNED);
}

// A refused trigger: 3400, then 3400 naming the object, then the trigger's kind.
TEST_F(RuntimeTest, RefusedTriggersMakeCommitFailWithTheirChain) {
    d_Database *db = open("alpha");
    oObjectId oid = commitNote(db, 1);
    const struct {
        const char *name;
        bool *flag;
        bool loaded;
        long trigger;
    } cases[] = {
        {"before new", &Note::allowNew, false, d_Error_TriggerBeforeNew},
        {"before update", &Note::allowUpdate, true, d_Error_TriggerBeforeUpdate},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        d_Transaction tx;
        tx.begin();
        Note *note = c.loaded ? d_Ref<Note>(oid).ptr() : new (db, "Note") Note;
        note->mark_modified();
        *c.flag = false;
        Caught caught = catchError([&] { tx.commit(); });
        *c.flag = true;
        EXPECT_EQ(caught.kinds, (std::vector<long>{d_Error_TransactionCommit, d_Error_TransactionCommit, c.trigger}));
        ASSERT_EQ(caught.texts.size(), 3u);
        EXPECT_EQ(caught.texts[0], "Error on transaction commit");
        EXPECT_EQ(caught.texts[1], std::string("Error on transaction commit Cannot commit object ") +
                                       note->get_oid().toString().c_str());
        EXPECT_EQ(tx.getStatus(), d_Transaction::OPEN);  // as before the call
        EXPECT_EQ(tx.getObjectCount(), 1u);
        tx.abort();
        EXPECT_EQ(tx.getStatus(), d_Transaction::CLOSED);
    }
    EXPECT_EQ(cache()->getActiveCount(), 0u);
}

// A Note whose trigger throws an exception of the application's own.
struct ThrowingNote : Note {
    bool d_beforeNew() override { throw std::runtime_error("the application's own"); }
};

// Any exception before the commit point, not only a d_Error, leaves the
// transaction open as it was: the object written before it has no number.
TEST_F(RuntimeTest, AnApplicationExceptionLeavesTheCommitOpenAsBefore) {
    d_Database *db = open("alpha");
    d_Transaction tx;
    tx.begin();
    Note *written = new (db, "Note") Note;
    new (db, "Note") ThrowingNote;
    EXPECT_THROW(tx.commit(), std::runtime_error);
    EXPECT_EQ(tx.getStatus(), d_Transaction::OPEN);
    EXPECT_EQ(written->getState(), d_Object::NEW);
    EXPECT_EQ(written->get_oid().record, 0u);
    tx.abort();
    EXPECT_EQ(tx.getStatus(), d_Transaction::CLOSED);
}

// After a checkpoint the cache never keeps an image older than the storage,
// deleted records are not deleted twice, a checkpointed new object deleted
// later leaves no record, and a reserved object deleted before the end gives
// its number back.
TEST_F(RuntimeTest, CheckpointThenCommit) {
    d_Database *db = open("alpha");
    oObjectId kept = commitNote(db, 1, "v1");
    oObjectId doomed = commitNote(db, 2);

    d_Transaction tx;
    tx.begin();
    Note *note = d_Ref<Note>(kept).ptr();
    note->text = "v2";
    note->mark_modified();
    tx.deleteObject(doomed);
    Note *fresh = new (db, "Note") Note;
    fresh->number = 3;
    Note *reservedOne = new (db, "Note") Note;
    d_Ref<Note>(reservedOne).check_for_oid();
    std::uint32_t reservedNumber = reservedOne->get_oid().record;
    d_Ref<Note>(reservedOne).delete_object();
    EXPECT_EQ(tx.getReservedCount(), 0u);

    tx.checkpoint();
    EXPECT_EQ(tx.getStatus(), d_Transaction::OPEN);
    EXPECT_EQ(note->getState(), d_Object::CLEAN);
    EXPECT_EQ(fresh->getState(), d_Object::CLEAN);
    EXPECT_EQ(stored(doomed), "<absent>");
    oObjectId freshId = fresh->get_oid();
    EXPECT_NE(stored(freshId), "<absent>");
    EXPECT_EQ(
        std::string(cache()->findItem(kept)->getImage()->data(), cache()->findItem(kept)->getImage()->getLength()),
        stored(kept));

    d_Ref<Note>(fresh).delete_object();
    tx.commit();
    EXPECT_EQ(stored(freshId), "<absent>");
    EXPECT_EQ(cache()->whereIs(doomed), oCacheManager::TABLE_NONE);

    d_Transaction reader;
    reader.begin();
    EXPECT_STREQ(d_Ref<Note>(kept)->text.c_str(), "v2");
    EXPECT_EQ(kindsOf([&] { d_Ref<Note>(doomed).ptr(); }),
              (std::vector<long>{d_Error_ObjectLoad, d_Error_RecordDeleted}));
    reader.commit();
    // Numbers that went back are handed out again.
    oObjectId a = commitNote(db, 4), b = commitNote(db, 5), c = commitNote(db, 6);
    std::set<std::uint32_t> reused = {a.record, b.record, c.record};
    EXPECT_EQ(reused.count(reservedNumber), 1u);
    EXPECT_EQ(reused.count(freshId.record), 1u);
}

// Past the commit point the cache cannot fail a commit or a checkpoint: an
// entry taken away behind the transaction's back (so that it cannot take the
// image written) is left out, the call returns, and the change is durable.
TEST_F(RuntimeTest, ACacheThatCannotTakeTheImageDoesNotFailADurableCall) {
    d_Database *db = open("alpha");
    oObjectId kept = commitNote(db, 1, "v1");
    const struct {
        const char *what;
        bool checkpoint;
        const char *text;
    } cases[] = {{"checkpoint", true, "v2"}, {"commit", false, "v3"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        d_Transaction tx;
        tx.begin();
        Note *note = d_Ref<Note>(kept).ptr();
        note->text = c.text;
        note->mark_modified();
        cache()->removeObject(kept, &tx);
        EXPECT_EQ(kindsOf([&] { c.checkpoint ? tx.checkpoint() : tx.commit(); }), std::vector<long>{});
        EXPECT_EQ(cache()->whereIs(kept), oCacheManager::TABLE_NONE);
        if (c.checkpoint) {
            EXPECT_EQ(tx.getStatus(), d_Transaction::OPEN);
            EXPECT_EQ(note->getState(), d_Object::CLEAN);
            tx.abort();
        }
        EXPECT_EQ(tx.getStatus(), d_Transaction::CLOSED);
        close(db, "alpha");
        db = open("alpha", false);
        d_Transaction reader;
        reader.begin();
        EXPECT_STREQ(d_Ref<Note>(kept)->text.c_str(), c.text);
        reader.commit();
    }
}

// An abort keeps what a checkpoint deleted deleted, and the cache forgets the
// image: a new object that is given the freed number reads as itself.
TEST_F(RuntimeTest, AbortAfterACheckpointThatDeletedForgetsTheImage) {
    d_Database *db = open("alpha");
    oObjectId old = commitNote(db, 1, "old");
    d_Transaction tx;
    tx.begin();
    tx.deleteObject(old);
    tx.checkpoint();
    tx.abort();
    EXPECT_EQ(stored(old), "<absent>");
    EXPECT_EQ(cache()->whereIs(old), oCacheManager::TABLE_NONE);
    oObjectId reused = commitNote(db, 2, "new");
    ASSERT_EQ(reused, old);
    d_Transaction reader;
    reader.begin();
    EXPECT_STREQ(d_Ref<Note>(reused)->text.c_str(), "new");
    reader.commit();
}

// Deleting with `delete` takes the object out of its transaction at once and
// deletes its record at commit.
TEST_F(RuntimeTest, DeleteOfAHeldObjectDeletesItsRecordAtCommit) {
    d_Database *db = open("alpha");
    oObjectId oid = commitNote(db, 1);
    d_Transaction tx;
    tx.begin();
    Note *note = d_Ref<Note>(oid).ptr();
    delete note;
    EXPECT_EQ(tx.getObjectCount(), 0u);
    EXPECT_TRUE(tx.isDeleted(oid));
    EXPECT_EQ(cache()->findItem(oid)->getOwner(), &tx);
    tx.commit();
    EXPECT_EQ(stored(oid), "<absent>");
}

// A transaction finds where a held object is without a table: through the
// number in the prefix its arena gave it, or through a table for an object
// too large for the arena. Any address may be asked (a reference may hold a
// pointer to anything): one inside an object, one of an object let go of or
// released (the sanitizer sees a read of its poisoned memory), one of
// another transaction's object. Letting go of most objects compacts the list,
// which must move each number with its object.
TEST_F(RuntimeTest, HoldsAnswersForAnyAddressAndKeepsPlacesAcrossCompaction) {
    d_Database *db = open("alpha");
    d_Transaction other;
    other.begin();
    Note *foreign = new (db, "Note") Note;
    d_Transaction tx;
    tx.begin();
    // Enough objects for several blocks of the arena.
    std::vector<Note *> notes;
    for (int i = 0; i < 3000; ++i) notes.push_back(new (db, "Note") Note);
    // Raw memory from the heap stands for an object too large for the arena:
    // the transaction reads nothing of what it holds.
    void *large = oObjectArena::allocate(nullptr, oObjectArena::LARGEST * 2);
    auto *largeObject = static_cast<d_Object *>(large);
    tx.enlist(largeObject, nullptr);
    Note *released = new (db, "Note") Note;
    d_Object::free(released);
    int local = 0;

    struct Asked {
        const char *what;
        const void *address;
        bool held;
    };
    const char *first = reinterpret_cast<const char *>(notes.front());
    const Asked asked[] = {
        {"first object", notes.front(), true},
        {"object of an older block", notes[100], true},
        {"last object", notes.back(), true},
        {"object from the heap", large, true},
        {"inside an object, on the alignment of objects", first + oObjectArena::PREFIX, false},
        {"inside an object", first + 8, false},
        {"inside the object from the heap", static_cast<const char *>(large) + oObjectArena::PREFIX, false},
        {"object released", released, false},
        {"object of another transaction", foreign, false},
        {"the stack", &local, false},
        {"null", nullptr, false},
    };
    for (const Asked &a : asked) {
        SCOPED_TRACE(a.what);
        EXPECT_EQ(tx.holds(a.address), a.held);
        EXPECT_EQ(other.holds(a.address), a.address == foreign);
    }
    EXPECT_EQ(tx.tagOf(released), 0u);

    std::vector<std::uint32_t> tags;
    for (Note *note : notes) tags.push_back(tx.tagObject(note));
    std::uint32_t largeTag = tx.tagObject(largeObject);
    EXPECT_NE(largeTag, 0u);
    // Three objects in four go: the list is compacted on the way.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (i % 4 != 0) d_Object::free(notes[i]);
    }
    EXPECT_EQ(tx.getObjectCount(), notes.size() / 4 + 1);
    for (std::size_t i = 0; i < notes.size(); i += 4) {
        ASSERT_TRUE(tx.holds(notes[i])) << "object " << i;
        EXPECT_EQ(tx.tagOf(notes[i]), tags[i]) << "object " << i;
        EXPECT_FALSE(tx.holds(notes[i + 1])) << "object " << i + 1;
    }
    EXPECT_TRUE(tx.holds(large));
    EXPECT_EQ(tx.tagOf(large), largeTag);
    tx.discardObject(largeObject);
    EXPECT_FALSE(tx.holds(large));
    EXPECT_EQ(tx.getObjectCount(), notes.size() / 4);
    oObjectArena::release(large);
    tx.abort();
    other.abort();
}

// A session destroyed with transactions still open deletes each exactly once
// (the sanitizer sees double deletes, and leaks of skipped ones).
TEST_F(RuntimeTest, SessionDeletesEachOpenTransactionOnce) {
    d_Database *db = open("alpha");
    for (int i = 0; i < 4; ++i) {
        d_Transaction *tx = new d_Transaction();
        tx->begin();
        Note *note = new (db, "Note") Note;
        d_Ref<Note>(note).check_for_oid();
    }
    unsigned long before = 0;
    objects()->getStorage(db)->countGhosts(2, before);
    oSingleton<oSessionManager>::shutdown();
    unsigned long after = 0;
    objects()->getStorage(db)->countGhosts(2, after);
    EXPECT_EQ(after, before + 4);  // every reserved number went back
    oSingleton<oSessionManager>::start();
}

}  // namespace
