#include <cstring>
#include <functional>

#include "collection_support.h"

namespace {

d_Ref<Item> itemRef(std::uint32_t record) { return d_Ref<Item>(oObjectId{1, 0, 100, record}); }

std::vector<std::uint32_t> recordsOf(const std::vector<d_Ref<Item> > &elements) {
    std::vector<std::uint32_t> records;
    for (const d_Ref<Item> &element : elements) records.push_back(element.get_oid().record);
    return records;
}

std::vector<std::uint32_t> numbers(std::uint32_t first, std::uint32_t last) {
    std::vector<std::uint32_t> all;
    for (std::uint32_t i = first; i <= last; ++i) all.push_back(i);
    return all;
}

oObjectId idAt(const std::string &record, std::size_t at) {
    oObjectId oid{0, 0, 0, 0};
    if (record.size() >= at + 8) std::memcpy(&oid, record.data() + at, 8);
    return oid;
}

class PersistentCollectionTest : public CollectionTest {
protected:
    // A new varray of `count` item references, committed; its identifier.
    oObjectId commitVarray(d_Database *db, std::uint32_t count) {
        d_Transaction tx;
        tx.begin();
        ItemVarray *varray = new (db, "d_Varray") ItemVarray;
        for (std::uint32_t i = 1; i <= count; ++i) varray->insert_element(itemRef(i));
        tx.checkpoint();
        oObjectId oid = varray->get_oid();
        tx.commit();
        return oid;
    }

    // The stored blocks of a stored collection, first to last, by following
    // the links in their records.
    std::vector<oObjectId> storedChain(const oObjectId &collection) {
        std::vector<oObjectId> chain;
        for (oObjectId block = idAt(stored(collection), 2); block.isValid(); block = idAt(stored(block), 0))
            chain.push_back(block);
        return chain;
    }

    // Element counts of the stored blocks.
    std::vector<std::size_t> storedBlockSizes(const oObjectId &collection) {
        std::vector<std::size_t> sizes;
        for (const oObjectId &block : storedChain(collection)) {
            std::string record = stored(block);
            sizes.push_back(record.size() < 16 ? 0 : (record.size() - 16) / 12);
        }
        return sizes;
    }

    // The elements of a stored varray, read in a transaction of their own.
    std::vector<std::uint32_t> readVarray(const oObjectId &oid) {
        d_Transaction tx;
        tx.begin();
        std::vector<std::uint32_t> records = recordsOf(elementsOf(*d_Ref<ItemVarray>(oid).ptr()));
        tx.commit();
        return records;
    }
};

// The 65th element starts a second block linked from the first; appending in
// a later transaction loads the last block only, and the first block's record
// is written again with the link.
TEST_F(PersistentCollectionTest, SixtyFifthElementLinksASecondBlock) {
    d_Database *db = open("shop");
    oObjectId varrayId = commitVarray(db, 64);
    std::vector<oObjectId> chain = storedChain(varrayId);
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].classId, oCollectionClasses::BLOCK_ID);
    EXPECT_EQ(stored(varrayId), u16Bytes(64) + idBytes(chain[0]) + idBytes(chain[0]) + u16Bytes(0) + u32Bytes(64));
    EXPECT_EQ(stored(chain[0]).size(), 16u + 64 * 12);

    {
        d_Transaction tx;
        tx.begin();
        ItemVarray *varray = d_Ref<ItemVarray>(varrayId).ptr();
        ASSERT_NE(varray, nullptr);
        EXPECT_NE(varray->getDatabase(), nullptr);
        varray->insert_element(itemRef(65));
        EXPECT_EQ(tx.getObjectCount(), 3u);  // the varray, its last block, the new block
        tx.commit();
    }
    chain = storedChain(varrayId);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(stored(varrayId), u16Bytes(64) + idBytes(chain[0]) + idBytes(chain[1]) + u16Bytes(0) + u32Bytes(65));
    EXPECT_EQ(stored(chain[1]),
              std::string(8, '\0') + u32Bytes(16) + u32Bytes(12) + u32Bytes(8) + idBytes({1, 0, 100, 65}));

    db = reopen(db, "shop");
    EXPECT_EQ(readVarray(varrayId), numbers(1, 65));
}

// Filled in one transaction, 130 elements make three stored blocks and come
// back in insertion order after reopening.
TEST_F(PersistentCollectionTest, HundredThirtyElementsInThreeBlocks) {
    d_Database *db = open("shop");
    oObjectId varrayId = commitVarray(db, 130);
    EXPECT_EQ(storedBlockSizes(varrayId), (std::vector<std::size_t>{64, 64, 2}));
    db = reopen(db, "shop");
    EXPECT_EQ(readVarray(varrayId), numbers(1, 130));
}

// A checkpoint writes the chain; blocks made after it join the records at
// commit.
TEST_F(PersistentCollectionTest, ChainGrowsAcrossACheckpoint) {
    d_Database *db = open("shop");
    oObjectId varrayId;
    {
        d_Transaction tx;
        tx.begin();
        ItemVarray *varray = new (db, "d_Varray") ItemVarray(4);
        for (std::uint32_t i = 1; i <= 4; ++i) varray->insert_element(itemRef(i));
        tx.checkpoint();
        for (std::uint32_t i = 5; i <= 9; ++i) varray->insert_element(itemRef(i));
        varrayId = varray->get_oid();
        tx.commit();
    }
    EXPECT_EQ(storedBlockSizes(varrayId), (std::vector<std::size_t>{4, 4, 1}));
    db = reopen(db, "shop");
    EXPECT_EQ(readVarray(varrayId), numbers(1, 9));
}

// An element appended to a stored collection in a later transaction lands in
// its last block; the collection's record is written again with the new
// count, so the count read back after reopening matches the elements.
TEST_F(PersistentCollectionTest, AppendInALaterTransactionStoresTheCount) {
    d_Database *db = open("shop");
    oObjectId varrayId = commitVarray(db, 3);
    {
        d_Transaction tx;
        tx.begin();
        d_Ref<ItemVarray>(varrayId)->insert_element(itemRef(4));
        tx.commit();
    }
    db = reopen(db, "shop");
    d_Transaction tx;
    tx.begin();
    EXPECT_EQ(d_Ref<ItemVarray>(varrayId)->cardinality(), 4u);
    tx.commit();
    EXPECT_EQ(readVarray(varrayId), numbers(1, 4));
}

// A dictionary stored on its own: a name in its second block is found after
// reopening, and rebinding a name rewrites only the entry's block.
TEST_F(PersistentCollectionTest, DictionaryBindingsSurviveReopening) {
    d_Database *db = open("names");
    oObjectId namesId;
    {
        d_Transaction tx;
        tx.begin();
        Names *names = new (db, "d_Dictionary") Names;
        for (std::uint32_t i = 0; i < 70; ++i)
            names->bind(d_String("name-") + static_cast<unsigned long>(i), itemRef(i));
        tx.checkpoint();
        namesId = names->get_oid();
        tx.commit();
    }
    EXPECT_EQ(namesId.classId, oCollectionClasses::DICTIONARY_ID);
    db = reopen(db, "names");
    {
        d_Transaction tx;
        tx.begin();
        Names *names = d_Ref<Names>(namesId).ptr();
        ASSERT_NE(names, nullptr);
        EXPECT_FALSE(names->contains_key("name-70"));
        ASSERT_TRUE(names->contains_key("name-66"));
        EXPECT_EQ(names->get_cursor().get_block().get_oid(), names->getTail().get_oid());
        EXPECT_EQ(names->get_cursor().current_element()->value.get_oid().record, 66u);
        names->bind("name-3", itemRef(333));
        EXPECT_EQ(names->cardinality(), 70u);
        tx.commit();
    }
    db = reopen(db, "names");
    d_Transaction tx;
    tx.begin();
    Names *names = d_Ref<Names>(namesId).ptr();
    EXPECT_EQ(names->cardinality(), 70u);
    ASSERT_TRUE(names->contains_key("name-3"));
    EXPECT_EQ(names->get_cursor().current_element()->value.get_oid().record, 333u);
    ASSERT_TRUE(names->contains_key("name-4"));
    EXPECT_EQ(names->get_cursor().current_element()->value.get_oid().record, 4u);
    tx.commit();
}

// Collections embedded in an object: parts of its record, with blocks of its
// database; the members after them keep their values through the record.
TEST_F(PersistentCollectionTest, EmbeddedCollectionsTravelWithTheirOwner) {
    d_Database *db = open("shelves");
    oObjectId shelfId;
    {
        d_Transaction tx;
        tx.begin();
        Shelf *shelf = new (db, "Shelf") Shelf;
        EXPECT_EQ(tx.getConstructing(), nullptr);
        EXPECT_EQ(shelf->items.getState(), d_Object::TRANSIENT);
        EXPECT_NE(shelf->items.getDatabase(), nullptr);
        EXPECT_NE(shelf->index.getDatabase(), nullptr);
        ASSERT_NE(shelf->items.getDescription(), nullptr);
        EXPECT_EQ(shelf->items.getDescription()->getType(), oMember::tRef);
        shelf->code = 7;
        shelf->after = -3;
        shelf->label = "top";
        shelf->flag = 'z';
        for (std::uint32_t i = 1; i <= 3; ++i) shelf->items.insert_element(itemRef(i));
        shelf->index.bind("a", itemRef(1));
        shelf->index.bind("b", itemRef(2));
        tx.checkpoint();
        shelfId = shelf->get_oid();
        tx.commit();
    }
    db = reopen(db, "shelves");
    {
        d_Transaction tx;
        tx.begin();
        Shelf *shelf = d_Ref<Shelf>(shelfId).ptr();
        ASSERT_NE(shelf, nullptr);
        EXPECT_EQ(shelf->code, 7);
        EXPECT_EQ(shelf->after, -3);
        EXPECT_EQ(shelf->label, "top");
        EXPECT_EQ(shelf->flag, 'z');
        EXPECT_EQ(recordsOf(elementsOf(shelf->items)), numbers(1, 3));
        ASSERT_TRUE(shelf->index.contains_key("b"));
        EXPECT_EQ(shelf->index.get_cursor().current_element()->value.get_oid().record, 2u);
        // The owner carries the embedded records: it is marked modified.
        shelf->mark_modified();
        for (std::uint32_t i = 4; i <= 70; ++i) shelf->items.insert_element(itemRef(i));
        tx.commit();
    }
    db = reopen(db, "shelves");
    d_Transaction tx;
    tx.begin();
    Shelf *shelf = d_Ref<Shelf>(shelfId).ptr();
    EXPECT_EQ(recordsOf(elementsOf(shelf->items)), numbers(1, 70));
    EXPECT_EQ(shelf->items.cardinality(), 70u);
    EXPECT_EQ(shelf->index.cardinality(), 2u);
    EXPECT_EQ(shelf->label, "top");
    tx.commit();
}

// A change to an embedded collection is a change to its owner's record: each
// mutator marks the owner, so the change is written without mark_modified()
// on the owner, with the change check off (which would otherwise only catch
// the omission, not save the change).
TEST_F(PersistentCollectionTest, MutatorsOfAnEmbeddedCollectionMarkTheOwner) {
    struct Case {
        const char *what;
        std::function<void(Shelf &)> change;
        unsigned long items, names;  // counts read back after the commit
    };
    const std::vector<Case> cases = {
        {"insert_element", [](Shelf &s) { s.items.insert_element(itemRef(9)); }, 3, 1},
        {"insert_element into a new block",
         [](Shelf &s) {
             for (std::uint32_t i = 0; i < 70; ++i) s.items.insert_element(itemRef(i));
         },
         72, 1},
        {"remove_at",
         [](Shelf &s) {
             d_Iterator<d_Ref<Item> > first = s.items.create_iterator();
             s.items.remove_at(first);
         },
         1, 1},
        {"remove_all", [](Shelf &s) { s.items.remove_all(); }, 0, 1},
        {"bind of a new key", [](Shelf &s) { s.index.bind("b", itemRef(2)); }, 2, 2},
    };
    bool wasOn = d_Transaction::getChangeCheck();
    d_Transaction::setChangeCheck(false);
    d_Database *db = open("marks");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        oObjectId shelfId;
        {
            d_Transaction tx;
            tx.begin();
            Shelf *shelf = new (db, "Shelf") Shelf;
            shelf->items.insert_element(itemRef(1));
            shelf->items.insert_element(itemRef(2));
            shelf->index.bind("a", itemRef(1));
            tx.checkpoint();
            shelfId = shelf->get_oid();
            tx.commit();
        }
        {
            d_Transaction tx;
            tx.begin();
            Shelf *shelf = d_Ref<Shelf>(shelfId).ptr();
            c.change(*shelf);
            EXPECT_EQ(shelf->getState(), d_Object::MODIFIED);
            tx.commit();
        }
        d_Transaction tx;
        tx.begin();
        Shelf *shelf = d_Ref<Shelf>(shelfId).ptr();
        EXPECT_EQ(shelf->items.cardinality(), c.items);
        EXPECT_EQ(elementsOf(shelf->items).size(), c.items);
        EXPECT_EQ(shelf->index.cardinality(), c.names);
        tx.commit();
    }
    d_Transaction::setChangeCheck(wasOn);
}

// remove_all deletes the stored blocks at commit and leaves an empty record.
TEST_F(PersistentCollectionTest, RemoveAllDeletesTheStoredBlocks) {
    d_Database *db = open("shop");
    oObjectId varrayId = commitVarray(db, 130);
    std::vector<oObjectId> chain = storedChain(varrayId);
    ASSERT_EQ(chain.size(), 3u);
    {
        d_Transaction tx;
        tx.begin();
        d_Ref<ItemVarray>(varrayId)->remove_all();
        tx.commit();
    }
    for (const oObjectId &block : chain) EXPECT_EQ(stored(block), "<absent>");
    const std::string empty = u16Bytes(64) + std::string(16, '\0') + u16Bytes(0) + u32Bytes(0);
    EXPECT_EQ(stored(varrayId), empty);
    db = reopen(db, "shop");
    EXPECT_EQ(readVarray(varrayId), std::vector<std::uint32_t>{});
}

// A block that cannot be loaded stops reading and appending with the load's
// error (2105 over 4103 for a deleted block); the collection keeps its count.
TEST_F(PersistentCollectionTest, BlockThatCannotBeLoadedIsReported) {
    d_Database *db = open("shop");
    oObjectId varrayId = commitVarray(db, 65);
    std::vector<oObjectId> chain = storedChain(varrayId);
    ASSERT_EQ(chain.size(), 2u);
    objects()->getStorage(db)->delRecord(0, chain[1].record);

    d_Transaction tx;
    tx.begin();
    ItemVarray *varray = d_Ref<ItemVarray>(varrayId).ptr();
    ASSERT_NE(varray, nullptr);
    const std::vector<long> unloadable = {d_Error_ObjectLoad, d_Error_RecordDeleted};
    EXPECT_EQ(catchError([&] { elementsOf(*varray); }).kinds, unloadable);
    EXPECT_EQ(catchError([&] { varray->insert_element(itemRef(66)); }).kinds, unloadable);
    EXPECT_EQ(varray->cardinality(), 65u);
    tx.abort();
}

// No block can be made in a database that has no handle to make objects in:
// 3300, with "Cannot create new block" for a block after the first, and the
// collection unchanged.
TEST_F(PersistentCollectionTest, NoBlockIsOutOfMemory) {
    d_Database *db = open("shop");
    oObjectId fullId = commitVarray(db, 64);
    d_Transaction tx;
    tx.begin();
    ItemVarray *full = d_Ref<ItemVarray>(fullId).ptr();
    ItemVarray *empty = new (db, "d_Varray") ItemVarray;
    oStorage *storage = objects()->getStorage(db);
    objects()->removeHandle(db);
    Caught first = catchError([&] { empty->insert_element(itemRef(1)); });
    Caught further = catchError([&] { full->insert_element(itemRef(65)); });
    objects()->addHandle(db, storage);
    EXPECT_EQ(first.kinds, std::vector<long>{d_Error_OutOfMemory});
    EXPECT_EQ(first.texts[0], d_Error::findDescription(d_Error_OutOfMemory));
    EXPECT_EQ(further.kinds, std::vector<long>{d_Error_OutOfMemory});
    EXPECT_EQ(further.texts[0],
              std::string(d_Error::findDescription(d_Error_OutOfMemory)) + "Cannot create new block");
    EXPECT_TRUE(empty->is_empty());
    EXPECT_TRUE(oBlockChain::isEnd(empty->getHead()));
    EXPECT_EQ(full->cardinality(), 64u);
    EXPECT_EQ(full->getTail().get_oid(), full->getHead().get_oid());
    tx.abort();
}

}  // namespace

namespace {

// A block's value vector is an embedded member but not a persistent object:
// the object made right after a block is an object of its own, not a part of
// the block.
TEST_F(PersistentCollectionTest, ObjectMadeAfterABlockIsItsOwn) {
    d_Database *db = open("shop");
    d_Transaction tx;
    tx.begin();
    ItemVarray *varray = new (db, "d_Varray") ItemVarray;
    varray->insert_element(itemRef(1));
    EXPECT_EQ(tx.getConstructing(), nullptr);
    Item *item = new (db, "Item") Item;
    EXPECT_EQ(item->getState(), d_Object::NEW);
    EXPECT_EQ(item->get_oid().classId, 100u);
    EXPECT_EQ(tx.getObjectCount(), 3u);
    varray->insert_element(d_Ref<Item>(item));
    tx.checkpoint();
    oObjectId varrayId = varray->get_oid(), itemId = item->get_oid();
    tx.commit();
    std::vector<std::uint32_t> expected = {1, itemId.record};
    EXPECT_EQ(readVarray(varrayId), expected);
}

// Collections of numbers are committed, and read back after the database is
// opened again: one of each kind the ODL maps them to. Booleans, which a
// standard vector packs into bits, take two blocks and are replaced in place.
TEST_F(PersistentCollectionTest, CollectionsOfNumbersAreStoredAndReadBack) {
    d_Database *db = open("numbers");
    oObjectId longs{}, doubles{}, words{}, priced{}, flags{};
    {
        d_Transaction tx;
        tx.begin();
        d_Varray<d_Long> *l = new (db, "d_Varray") d_Varray<d_Long>;
        d_Varray<d_Double> *d = new (db, "d_Varray") d_Varray<d_Double>;
        d_Dictionary<d_String, d_Long> *w = new (db, "d_Dictionary") d_Dictionary<d_String, d_Long>;
        d_Dictionary<d_ULong, d_Short> *p = new (db, "d_Dictionary") d_Dictionary<d_ULong, d_Short>;
        for (d_Long i = 0; i < 70; ++i) l->insert_element(i - 35);
        d->insert_element(0.25);
        d->insert_element(-1e300);
        w->bind(d_String("one"), 1);
        w->bind(d_String("minus"), -1);
        p->bind(4000000000u, -7);
        d_Varray<d_Boolean> *f = new (db, "d_Varray") d_Varray<d_Boolean>;
        for (int i = 0; i < 70; ++i) f->insert_element(i % 3 == 0);
        tx.checkpoint();
        d_Iterator<d_Boolean> second = f->create_iterator();
        second.advance();
        ASSERT_TRUE(second.replace_element(true));
        longs = l->get_oid();
        doubles = d->get_oid();
        words = w->get_oid();
        priced = p->get_oid();
        flags = f->get_oid();
        tx.commit();
    }
    db = reopen(db, "numbers");
    d_Transaction tx;
    tx.begin();
    std::vector<d_Long> expectedLongs;
    for (d_Long i = 0; i < 70; ++i) expectedLongs.push_back(i - 35);
    EXPECT_EQ(expectedLongs, elementsOf(*d_Ref<d_Varray<d_Long> >(longs).ptr()));
    EXPECT_EQ((std::vector<d_Double>{0.25, -1e300}), elementsOf(*d_Ref<d_Varray<d_Double> >(doubles).ptr()));
    d_Dictionary<d_String, d_Long> *w = d_Ref<d_Dictionary<d_String, d_Long> >(words).ptr();
    ASSERT_TRUE(w->contains_key(d_String("minus")));
    EXPECT_EQ(-1, w->get_cursor().current_element()->value);
    d_Dictionary<d_ULong, d_Short> *p = d_Ref<d_Dictionary<d_ULong, d_Short> >(priced).ptr();
    ASSERT_TRUE(p->contains_key(4000000000u));
    EXPECT_EQ(-7, p->get_cursor().current_element()->value);
    std::vector<d_Boolean> expectedFlags;
    for (int i = 0; i < 70; ++i) expectedFlags.push_back(i % 3 == 0 || i == 1);
    EXPECT_EQ(expectedFlags, elementsOf(*d_Ref<d_Varray<d_Boolean> >(flags).ptr()));
    tx.commit();
}

}  // namespace
