#include "collection_support.h"

namespace {

d_Ref_Any refTo(std::uint32_t record) { return d_Ref_Any(oObjectId{1, 0, 100, record}); }

std::vector<std::uint32_t> recordsOf(const std::vector<d_Ref_Any> &elements) {
    std::vector<std::uint32_t> records;
    for (const d_Ref_Any &element : elements) records.push_back(element.get_oid().record);
    return records;
}

// The element counts of the blocks of a transient chain, first to last.
template <class T>
std::vector<std::size_t> blockSizes(const d_Collection<T> &collection) {
    std::vector<std::size_t> sizes;
    const oCollBlock<T> *last = nullptr;
    for (d_Object *at = collection.getHead().get_pointer(); at != nullptr;) {
        last = static_cast<oCollBlock<T> *>(at);
        sizes.push_back(last->getValues().size());
        at = last->getNext().get_pointer();
    }
    EXPECT_EQ(last, collection.getTail().get_pointer());
    return sizes;
}

// Elements fill each block up to the block size, a full block is followed by
// a new one, and iteration returns them in insertion order.
TEST_F(CollectionTest, BlocksFillInInsertionOrder) {
    struct Case {
        std::uint32_t count;
        unsigned short blockSize;
        std::vector<std::size_t> blocks;
    };
    const Case cases[] = {
        {1, 64, {1}},           {64, 64, {64}},    {65, 64, {64, 1}},
        {130, 64, {64, 64, 2}}, {7, 3, {3, 3, 1}}, {6, 1, {1, 1, 1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " in blocks of " + std::to_string(c.blockSize));
        d_Varray<d_Ref_Any> varray(c.blockSize);
        std::vector<std::uint32_t> inserted;
        for (std::uint32_t i = 1; i <= c.count; ++i) {
            varray.insert_element(refTo(i));
            inserted.push_back(i);
        }
        EXPECT_EQ(varray.cardinality(), c.count);
        EXPECT_EQ(blockSizes(varray), c.blocks);
        EXPECT_EQ(recordsOf(elementsOf(varray)), inserted);
    }
}

TEST_F(CollectionTest, EmptyCollectionIteratorIsDone) {
    d_Varray<d_Ref_Any> varray;
    d_Iterator<d_Ref_Any> it = varray.create_iterator();
    EXPECT_EQ(it.get_collection(), &varray);
    EXPECT_FALSE(it.not_done());
    d_Ref_Any element = refTo(9);
    EXPECT_FALSE(it.next(element));
    EXPECT_EQ(element.get_oid().record, 9u);
    it.advance(true);
    EXPECT_FALSE(it.not_done());
    EXPECT_EQ(it.current_element(), nullptr);
    EXPECT_FALSE(it.replace_element(refTo(1)));
}

// Stepping without skipping may rest one past a block's last element; the
// iterator then still has elements and reads the next block's first one.
TEST_F(CollectionTest, PositionPastABlockEndMovesOnBeforeReading) {
    d_Varray<d_Ref_Any> varray(2);
    for (std::uint32_t i = 1; i <= 3; ++i) varray.insert_element(refTo(i));
    d_Iterator<d_Ref_Any> it = varray.create_iterator();
    it.advance(false);
    it.advance(false);
    EXPECT_EQ(it.get_position(), 2u);
    EXPECT_TRUE(it.not_done());
    d_Ref_Any element;
    ASSERT_TRUE(it.next(element));
    EXPECT_EQ(element.get_oid().record, 3u);
    EXPECT_FALSE(it.not_done());

    // In the last block the position may rest past the end: done.
    d_Iterator<d_Ref_Any> last = varray.create_iterator();
    last.advance(true);
    last.advance(true);
    last.advance(false);
    EXPECT_FALSE(last.not_done());
    EXPECT_FALSE(last.next(element));
}

// Copies of an iterator walk on their own.
TEST_F(CollectionTest, IteratorsAreIndependentValues) {
    d_Varray<d_Ref_Any> varray(2);
    for (std::uint32_t i = 1; i <= 5; ++i) varray.insert_element(refTo(i));
    d_Iterator<d_Ref_Any> it = varray.create_iterator();
    d_Ref_Any element;
    it.next(element);
    it.next(element);
    d_Iterator<d_Ref_Any> copy = it;
    std::vector<std::uint32_t> rest;
    while (copy.next(element)) rest.push_back(element.get_oid().record);
    EXPECT_EQ(rest, (std::vector<std::uint32_t>{3, 4, 5}));
    ASSERT_TRUE(it.next(element));
    EXPECT_EQ(element.get_oid().record, 3u);
}

// remove_all frees the chain; the collection is usable again afterwards.
TEST_F(CollectionTest, RemoveAllEmptiesAndCollectionRefills) {
    d_Varray<d_Ref_Any> varray(4);
    for (std::uint32_t i = 1; i <= 9; ++i) varray.insert_element(refTo(i));
    varray.remove_all();
    EXPECT_TRUE(varray.is_empty());
    EXPECT_TRUE(varray.getHead().is_null());
    EXPECT_EQ(varray.getHead().get_pointer(), nullptr);
    EXPECT_EQ(varray.getTail().get_pointer(), nullptr);
    EXPECT_FALSE(varray.create_iterator().not_done());
    varray.remove_all();
    varray.insert_element(refTo(42));
    EXPECT_EQ(recordsOf(elementsOf(varray)), std::vector<std::uint32_t>{42});
    EXPECT_EQ(blockSizes(varray), std::vector<std::size_t>{1});
}

// Inside a transaction a transient collection and its blocks stay out of it:
// nothing of theirs is ever written.
TEST_F(CollectionTest, TransientCollectionStaysOutOfTheTransaction) {
    d_Transaction tx;
    tx.begin();
    d_Varray<d_Ref_Any> *varray = new d_Varray<d_Ref_Any>(2);
    for (std::uint32_t i = 1; i <= 5; ++i) varray->insert_element(refTo(i));
    EXPECT_EQ(varray->getState(), d_Object::TRANSIENT);
    EXPECT_EQ(varray->getDatabase(), nullptr);
    EXPECT_EQ(varray->getDescription(), nullptr);
    EXPECT_FALSE(varray->getHead().get_oid().isValid());
    EXPECT_EQ(static_cast<d_Object *>(varray->getHead().get_pointer())->getState(), d_Object::TRANSIENT);
    EXPECT_EQ(tx.getObjectCount(), 0u);
    EXPECT_EQ(recordsOf(elementsOf(*varray)), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    delete varray;  // takes its blocks along (the leak check sees any left)
    tx.commit();
}

// Binding a new key appends an entry; binding a bound key replaces its value
// in place. A search over several blocks leaves the cursor on the entry.
TEST_F(CollectionTest, DictionaryBindsEachKeyOnce) {
    Names names;
    EXPECT_FALSE(names.contains_key("nobody"));
    EXPECT_FALSE(names.get_cursor().not_done());
    for (std::uint32_t i = 0; i < 70; ++i) names.bind(d_String("name-") + static_cast<unsigned long>(i), refTo(i));
    EXPECT_EQ(names.cardinality(), 70u);
    EXPECT_EQ(blockSizes(names), (std::vector<std::size_t>{64, 6}));
    EXPECT_FALSE(names.allows_duplicates());
    EXPECT_FALSE(names.is_ordered());

    struct Search {
        const char *key;
        bool found;
        std::uint32_t record;
        bool inSecondBlock;
    };
    const Search searches[] = {
        {"name-0", true, 0, false},  {"name-63", true, 63, false}, {"name-67", true, 67, true},
        {"name-69", true, 69, true}, {"name-7", true, 7, false},   {"name-70", false, 0, false},
        {"name", false, 0, false},   {"", false, 0, false},
    };
    for (const Search &search : searches) {
        SCOPED_TRACE(search.key);
        ASSERT_EQ(names.contains_key(search.key), search.found);
        if (!search.found) continue;
        NameEntry *entry = names.get_cursor().current_element();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->key, search.key);
        EXPECT_EQ(entry->value.get_oid().record, search.record);
        EXPECT_EQ(names.get_cursor().get_block().get_pointer() == names.getTail().get_pointer(),
                  search.inSecondBlock);
    }

    names.bind("name-67", refTo(1000));
    names.bind("name-1", refTo(1001));
    EXPECT_EQ(names.cardinality(), 70u);
    EXPECT_EQ(blockSizes(names), (std::vector<std::size_t>{64, 6}));
    ASSERT_TRUE(names.contains_key("name-67"));
    EXPECT_EQ(names.get_cursor().current_element()->value.get_oid().record, 1000u);
    ASSERT_TRUE(names.contains_key("name-1"));
    EXPECT_EQ(names.get_cursor().current_element()->value.get_oid().record, 1001u);
    names.bind("extra", refTo(5));
    EXPECT_EQ(names.cardinality(), 71u);
}

TEST_F(CollectionTest, VarrayKeepsDuplicatesInOrder) {
    d_Varray<d_Ref_Any> varray;
    EXPECT_TRUE(varray.allows_duplicates());
    EXPECT_TRUE(varray.is_ordered());
    for (std::uint32_t record : {3u, 3u, 1u, 3u}) varray.insert_element(refTo(record));
    EXPECT_EQ(recordsOf(elementsOf(varray)), (std::vector<std::uint32_t>{3, 3, 1, 3}));
}

}  // namespace

namespace {

// Generated classes hold collections of plain values too (sets of longs,
// dictionaries keyed by numbers); in memory they behave as any other.
TEST_F(CollectionTest, PlainValueElementsInMemory) {
    d_Varray<d_Long> longs(8);
    for (d_Long i = 0; i < 20; ++i) longs.insert_element(i * i);
    std::vector<d_Long> squares = elementsOf(longs);
    ASSERT_EQ(squares.size(), 20u);
    EXPECT_EQ(squares[19], 361);

    d_Dictionary<d_Long, d_Double> prices;
    prices.bind(7, 1.5);
    prices.bind(9, 2.5);
    prices.bind(7, 3.5);
    EXPECT_EQ(prices.cardinality(), 2u);
    ASSERT_TRUE(prices.contains_key(7));
    EXPECT_EQ(prices.get_cursor().current_element()->value, 3.5);
    EXPECT_FALSE(prices.contains_key(8));

    d_Dictionary<d_String, d_Long> weights;
    weights.bind("a", 1);
    ASSERT_TRUE(weights.contains_key("a"));
    EXPECT_EQ(weights.get_cursor().current_element()->value, 1);
}

}  // namespace
