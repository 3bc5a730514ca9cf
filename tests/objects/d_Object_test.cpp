#include "runtime_support.h"

namespace {

TEST_F(RuntimeTest, NewFormsAndTheirErrors) {
    d_Database *db = open("alpha");
    // Without a transaction nothing persistent can be made.
    EXPECT_EQ(kindsOf([&] { new (db, "Note") Note; }), std::vector<long>{d_Error_TransactionNotOpen});
    Part *loose = new Part;
    EXPECT_EQ(loose->getState(), d_Object::NEW);
    EXPECT_FALSE(loose->get_oid().isValid());
    delete loose;

    d_Transaction tx;
    tx.begin();
    EXPECT_EQ(new (db, nullptr) Note, nullptr);
    Caught unknown = catchError([&] { new (db, "Nobody") Note; });
    EXPECT_EQ(unknown.kinds, std::vector<long>{d_Error_DatabaseClassUndefined});
    EXPECT_EQ(unknown.texts[0], "The class is not registered in the database schema (class=Nobody).");
    // The description of Wider lacks a member: its layout is another class's.
    Caught mismatch = catchError([&] { new (db, "Wider") Wider; });
    EXPECT_EQ(mismatch.kinds, std::vector<long>{d_Error_DatabaseClassMismatch});
    // The detail names the class and both sizes in this build's bytes.
    std::string sizes = std::string(d_Error::findDescription(d_Error_DatabaseClassMismatch)) +
                        " (class=Wider): objects of the compiled class take " + std::to_string(sizeof(Wider)) +
                        " bytes, the database's description gives ";
    EXPECT_EQ(mismatch.texts[0].substr(0, sizes.size()), sizes);
    EXPECT_EQ(tx.getObjectCount(), 0u);

    Note *note = new (db, "Note") Note;
    EXPECT_EQ(note->getState(), d_Object::NEW);
    EXPECT_TRUE(note->is_new());
    EXPECT_EQ(note->get_oid(), (oObjectId{1, idOf(db), 101, 0}));
    EXPECT_EQ(note->getTransaction(), &tx);
    EXPECT_EQ(tx.getObjectCount(), 1u);
    EXPECT_EQ(tx.getConstructing(), nullptr);

    Part *transient = new Part;  // inside a transaction: transient, not held
    EXPECT_EQ(transient->getState(), d_Object::TRANSIENT);
    EXPECT_FALSE(transient->get_oid().isValid());
    EXPECT_EQ(tx.getObjectCount(), 1u);
    delete transient;
    tx.abort();
}

// Only members that are persistent objects count as embedded parts: the value
// vector of a block must not make the next object look like a part of it.
TEST_F(RuntimeTest, EmbeddedPartsAreCountedAndTransient) {
    d_Database *db = open("alpha");
    d_Transaction tx;
    tx.begin();
    Holder *holder = new (db, "Holder") Holder;
    for (Part *part : {&holder->first, &holder->second}) {
        EXPECT_EQ(part->getState(), d_Object::TRANSIENT);
        EXPECT_EQ(part->get_oid(), (oObjectId{1, idOf(db), 0, 0}));
        EXPECT_EQ(part->getInterface(), nullptr);
    }
    EXPECT_EQ(tx.getConstructing(), nullptr);
    EXPECT_EQ(tx.getObjectCount(), 1u);

    Block *block = new (db, "Block") Block;
    EXPECT_EQ(tx.getConstructing(), nullptr);
    Part *after = new Part;
    EXPECT_EQ(after->getState(), d_Object::TRANSIENT);
    EXPECT_FALSE(after->get_oid().isValid());
    delete after;
    Note *note = new (db, "Note") Note;
    EXPECT_EQ(note->getState(), d_Object::NEW);
    EXPECT_EQ(block->getState(), d_Object::NEW);

    holder->first.value = 11;
    holder->second.value = 22;
    tx.checkpoint();
    oObjectId held = holder->get_oid();
    tx.commit();

    d_Transaction reader;
    reader.begin();
    Holder *back = d_Ref<Holder>(held).ptr();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->first.value, 11);
    EXPECT_EQ(back->second.value, 22);
    EXPECT_EQ(back->first.getState(), d_Object::TRANSIENT);
    reader.commit();
}

TEST_F(RuntimeTest, ResolvingLoadsOncePerTransaction) {
    d_Database *db = open("alpha");
    oObjectId oid = commitNote(db, 5, "five");
    d_Transaction tx;
    tx.begin();
    d_Ref<Note> ref(oid);
    d_Ref<Note> other(oid);
    Note *first = ref.ptr();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->number, 5);
    EXPECT_STREQ(first->text.c_str(), "five");
    EXPECT_EQ(first->activations, 1);
    EXPECT_EQ(first->getState(), d_Object::CLEAN);
    EXPECT_FALSE(first->is_new());
    EXPECT_EQ(other.ptr(), first);
    EXPECT_EQ(other->number, 5);
    EXPECT_EQ(first->activations, 1);  // not loaded a second time
    const oCacheItem *item = cache()->findItem(oid);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getReaders().size(), 1u);
    tx.commit();
    EXPECT_EQ(cache()->whereIs(oid), oCacheManager::TABLE_UNPINNED);
}

// A reference outliving the transaction that resolved it never touches the
// freed object (the sanitizer would stop here); it resolves again.
TEST_F(RuntimeTest, ReferenceKeptPastItsTransactionResolvesAgain) {
    d_Database *db = open("alpha");
    oObjectId oid = commitNote(db, 3, "three");
    d_Ref<Note> kept(oid);
    {
        d_Transaction first;
        first.begin();
        ASSERT_NE(kept.ptr(), nullptr);
        first.commit();
    }
    EXPECT_EQ(kindsOf([&] { kept.ptr(); }), std::vector<long>{d_Error_TransactionNotOpen});
    d_Transaction second;
    second.begin();
    Note *again = kept.ptr();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->number, 3);
    EXPECT_TRUE(second.holds(again));
    // Written into a record, the kept reference is read for its number only.
    Note *holder = new (db, "Note") Note;
    holder->next = kept;
    second.commit();
}

// The memory of an object freed with its transaction may be given to another
// object of a later one; a reference kept from the first still names the first.
TEST_F(RuntimeTest, KeptReferenceIsNotTakenInByAnObjectAtItsOldAddress) {
    d_Database *db = open("alpha");
    oObjectId oid = commitNote(db, 3, "three");
    oObjectId other = commitNote(db, 4, "four");
    d_Ref<Note> kept(oid);
    const void *oldAddress = nullptr;
    {
        d_Transaction first;
        first.begin();
        oldAddress = kept.ptr();
        first.commit();
    }
    d_Transaction second;
    second.begin();
    // Load another object of the class until it lands where the first was.
    bool reused = false;
    for (int i = 0; i < 64 && !reused; ++i) {
        if (i > 0) {
            second.abort();
            second.begin();
        }
        reused = d_Ref<Note>(other).ptr() == oldAddress;
    }
    if (!reused) GTEST_SKIP() << "the allocator did not give the old address again (a sanitizer holds freed memory)";
    EXPECT_EQ(kept->number, 3);
    EXPECT_NE(static_cast<const void *>(kept.ptr()), oldAddress);
    second.commit();
}

// The strings of an object rebuilt from its record take their bytes from the
// transaction's arena: each reads back as stored, reports the capacity a
// string given the same text reports, grows past it when changed, and is
// written back as changed. An object freed before its transaction ends, and
// the transaction's end, give those bytes to no one (the sanitizer checks).
TEST_F(RuntimeTest, LoadedStringsReadGrowAndStoreAsAnyString) {
    d_Database *db = open("alpha");
    const std::string texts[] = {"", "short", std::string(63, 'm'), std::string(200, 'l')};
    std::vector<oObjectId> oids;
    for (const std::string &text : texts) oids.push_back(commitNote(db, 1, text.c_str()));
    const std::string longer(150, 'g');
    {
        d_Transaction tx;
        tx.begin();
        for (std::size_t i = 0; i < oids.size(); ++i) {
            SCOPED_TRACE(i);
            Note *note = d_Ref<Note>(oids[i]).ptr();
            ASSERT_NE(note, nullptr);
            d_String same;
            same = texts[i].c_str();
            EXPECT_EQ(std::string(note->text.c_str()), texts[i]);
            EXPECT_EQ(note->text.getCapacity(), same.getCapacity());
            EXPECT_EQ(note->text.getStep(), same.getStep());
            if (i == 1) {
                note->mark_modified();
                note->text += longer.c_str();
            }
        }
        d_Object::free(d_Ref<Note>(oids[2]).ptr());
        tx.commit();
    }
    d_Transaction reader;
    reader.begin();
    EXPECT_EQ(std::string(d_Ref<Note>(oids[1])->text.c_str()), "short" + longer);
    EXPECT_EQ(std::string(d_Ref<Note>(oids[2])->text.c_str()), texts[2]);
    reader.commit();
}

// A new object's strings take their bytes from the transaction's arena
// while they are set right after it is made; set after another object was
// made, or grown past their capacity, they take blocks of their own. Either
// way each reports what a string given the same text reports and is stored
// as set; an aborted transaction gives the bytes back (the sanitizer checks).
TEST_F(RuntimeTest, NewObjectsStringsAreStoredAsSetWhereverTheirBytesLie) {
    d_Database *db = open("alpha");
    const std::string texts[] = {"", "short", std::string(63, 'm'), std::string(200, 'l')};
    const std::string longer(150, 'g');
    std::vector<Note *> made;
    d_Transaction tx;
    tx.begin();
    for (const std::string &text : texts) {
        Note *note = new (db, "Note") Note;
        note->text = text.c_str();
        made.push_back(note);
    }
    // Set once the next object was made: the first ones' spaces are gone.
    made[0]->text = "set later";
    made[1]->text += longer.c_str();
    for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        d_String same;
        same = made[i]->text.c_str();
        EXPECT_EQ(made[i]->text.getCapacity(), same.getCapacity());
        EXPECT_EQ(made[i]->text.getStep(), same.getStep());
    }
    tx.checkpoint();  // gives the numbers
    std::vector<oObjectId> oids;
    for (Note *note : made) oids.push_back(note->get_oid());
    tx.commit();

    const std::string expected[] = {"set later", "short" + longer, texts[2], texts[3]};
    d_Transaction reader;
    reader.begin();
    for (std::size_t i = 0; i < oids.size(); ++i) {
        EXPECT_EQ(std::string(d_Ref<Note>(oids[i])->text.c_str()), expected[i]) << i;
    }
    reader.commit();

    d_Transaction aborted;
    aborted.begin();
    Note *gone = new (db, "Note") Note;
    gone->text = "aborted";
    aborted.abort();
}

// A new object has record number 0 until it is stored, like the stored object
// number 0 of its class; a reference to that one must get the stored object.
TEST_F(RuntimeTest, NewObjectIsNeverTakenForStoredNumberZero) {
    d_Database *db = open("alpha");
    oObjectId zero = commitNote(db, 100, "stored zero");
    ASSERT_EQ(zero.record, 0u);
    d_Transaction tx;
    tx.begin();
    Note *fresh = new (db, "Note") Note;
    fresh->number = 200;
    ASSERT_EQ(fresh->get_oid(), zero);
    EXPECT_EQ(tx.requestObject(zero), nullptr);
    Note *loaded = d_Ref<Note>(zero).ptr();
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, fresh);
    EXPECT_EQ(loaded->number, 100);
    tx.commit();
}

TEST_F(RuntimeTest, MarkModifiedByState) {
    d_Database *db = open("alpha");
    oObjectId oid = commitNote(db, 1);
    d_Transaction tx;
    tx.begin();
    Note *fresh = new (db, "Note") Note;
    fresh->mark_modified();
    EXPECT_EQ(fresh->getState(), d_Object::NEW);

    Note *loaded = d_Ref<Note>(oid).ptr();
    Note::allowOnUpdate = false;
    EXPECT_EQ(kindsOf([&] { loaded->mark_modified(); }), std::vector<long>{d_Error_TriggerOnUpdate});
    EXPECT_EQ(loaded->getState(), d_Object::CLEAN);
    Note::allowOnUpdate = true;

    // Another transaction reads it too: no exclusive lock for anyone.
    d_Transaction other;
    other.begin();
    ASSERT_NE(d_Ref<Note>(oid).ptr(), nullptr);
    EXPECT_EQ(kindsOf([&] { loaded->mark_modified(); }), std::vector<long>{d_Error_CacheLockConflict});
    EXPECT_EQ(loaded->getState(), d_Object::CLEAN);
    other.commit();

    loaded->mark_modified();
    EXPECT_EQ(loaded->getState(), d_Object::MODIFIED);
    EXPECT_EQ(cache()->findItem(oid)->getOwner(), &tx);
    tx.abort();
}

TEST_F(RuntimeTest, ReservingANumberForAReferencedNewObject) {
    d_Database *db = open("alpha");
    commitNote(db, 1);
    d_Transaction tx;
    tx.begin();
    Note *target = new (db, "Note") Note;
    d_Ref<Note> ref(target);
    EXPECT_FALSE(target->is_reserved());
    EXPECT_TRUE(ref.check_for_oid());
    EXPECT_TRUE(target->is_reserved());
    EXPECT_EQ(target->getState(), d_Object::RESERVED);
    EXPECT_NE(target->get_oid().record, 0u);
    EXPECT_EQ(ref.get_oid(), target->get_oid());
    EXPECT_EQ(tx.getReservedCount(), 1u);
    EXPECT_EQ(tx.requestObject(target->get_oid()), target);
    EXPECT_FALSE(ref.check_for_oid());  // reserved already
    std::uint32_t number = target->get_oid().record;
    tx.abort();

    // The number went back: the next object of the class gets it.
    oObjectId next = commitNote(db, 2);
    EXPECT_EQ(next.record, number);
}

TEST_F(RuntimeTest, ReferenceOperatorsAndDeletion) {
    d_Database *db = open("alpha");
    oObjectId oid = commitNote(db, 1);
    oObjectId other = commitNote(db, 2);
    d_Ref<Note> null;
    EXPECT_EQ(kindsOf([&] { null.operator->(); }), std::vector<long>{d_Error_RefNull});
    d_Ref_Any any;
    EXPECT_EQ(kindsOf([&] { any.delete_object(); }), std::vector<long>{d_Error_TransactionNotOpen});
    any = d_Ref_Any(oid);
    Caught outside = catchError([&] { any.delete_object(); });
    EXPECT_EQ(outside.texts[0],
              std::string("The transaction is not open") + "Cannot delete object " + oid.toString().c_str());

    d_Transaction tx;
    tx.begin();
    any.delete_object();  // by identifier
    EXPECT_TRUE(any.is_null());
    Caught gone = catchError([&] { d_Ref<Note>(oid).operator->(); });
    EXPECT_EQ(gone.kinds, std::vector<long>{d_Error_RefInvalid});
    EXPECT_EQ(gone.texts[0],
              std::string(d_Error::findDescription(d_Error_RefInvalid)) + " (oid=" + oid.toString().c_str() + ").");
    EXPECT_EQ(kindsOf([&] { tx.deleteObject(oid); }), std::vector<long>{d_Error_RefInvalid});

    d_Ref<Note> loaded(other);
    ASSERT_NE(loaded.ptr(), nullptr);
    loaded.free_object();  // out of memory, not out of the database
    EXPECT_EQ(tx.getObjectCount(), 0u);
    EXPECT_EQ(d_Ref<Note>(other)->number, 2);
    tx.commit();
    EXPECT_EQ(stored(oid), "<absent>");
    EXPECT_NE(stored(other), "<absent>");
}

}  // namespace

// Shaped as schemac writes Part: the generated constructor sets no number.
struct UnsetPart : d_Object {
    d_Long value;
};

TEST_F(RuntimeTest, MembersAConstructorLeavesUnsetAreStoredAsZero) {
    d_Database *db = open("alpha");
    const int count = 256;
    {
        // Leaves freed object memory full of non-zero bytes behind.
        d_Transaction dirty;
        dirty.begin();
        for (int i = 0; i < count; ++i) (new (db, "Part") UnsetPart)->value = 0x5A5A5A5A;
        dirty.abort();
    }
    d_Transaction tx;
    tx.begin();
    std::vector<UnsetPart *> made;
    for (int i = 0; i < count; ++i) made.push_back(new (db, "Part") UnsetPart);
    for (UnsetPart *part : made) ASSERT_EQ(part->value, 0);
    tx.checkpoint();
    EXPECT_EQ(stored(made.front()->get_oid()), std::string(4, '\0'));
    tx.commit();
}
