#include "collection_support.h"

namespace {

const oObjectId kFirst{1, 0, 100, 7};
const oObjectId kSecond{1, 0, 101, 0x01020304};

std::string bytesOf(const d_Binary &buffer) { return std::string(buffer.data(), buffer.getLength()); }

// A buffer exactly as long as the bytes, so that the sanitizer sees any read
// past them.
std::unique_ptr<d_Binary> exactly(const std::string &bytes) {
    std::unique_ptr<d_Binary> buffer(new d_Binary(bytes.size(), 0));
    buffer->set(bytes.data(), 0, bytes.size());
    return buffer;
}

std::string nullId() { return std::string(8, '\0'); }

// A block holding two references: 16 fixed bytes, then per element the length
// 8 and the identifier.
TEST_F(CollectionTest, BlockOfTwoReferencesIsFortyBytes) {
    d_Varray<d_Ref_Any> varray;
    varray.insert_element(d_Ref_Any(kFirst));
    varray.insert_element(d_Ref_Any(kSecond));
    oCollBlock<d_Ref_Any> *block = static_cast<oCollBlock<d_Ref_Any> *>(varray.getHead().get_pointer());
    d_Binary record;
    ASSERT_TRUE(block->toStream(record, systemClass("oCollBlock")));
    const std::string expected =
        nullId() + u32Bytes(16) + u32Bytes(24) + u32Bytes(8) + idBytes(kFirst) + u32Bytes(8) + idBytes(kSecond);
    EXPECT_EQ(bytesOf(record), expected);
    EXPECT_EQ(record.getLength(), 40u);

    oCollBlock<d_Ref_Any> read;
    ASSERT_TRUE(read.fromStream(*exactly(expected), systemClass("oCollBlock")));
    ASSERT_EQ(read.getValues().size(), 2u);
    EXPECT_EQ(read.getValues()[0].get_oid(), kFirst);
    EXPECT_EQ(read.getValues()[1].get_oid(), kSecond);
    EXPECT_TRUE(read.getNext().is_null());
}

// A block record cut anywhere, or whose element lengths overrun it, is refused
// without reading past its bytes.
TEST_F(CollectionTest, DamagedBlockRecordsAreRefused) {
    const std::string whole = idBytes(kFirst) + u32Bytes(16) + u32Bytes(12) + u32Bytes(8) + idBytes(kSecond);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        oCollBlock<d_Ref_Any> block;
        EXPECT_FALSE(block.fromStream(*exactly(whole.substr(0, cut)), systemClass("oCollBlock")));
    }
    std::string overrun = whole;
    overrun.replace(16, 4, u32Bytes(9));
    oCollBlock<d_Ref_Any> block;
    EXPECT_FALSE(block.fromStream(*exactly(overrun), systemClass("oCollBlock")));
    oCollBlock<d_Ref_Any> sound;
    EXPECT_TRUE(sound.fromStream(*exactly(whole), systemClass("oCollBlock")));
    EXPECT_EQ(sound.getNext().get_oid(), kFirst);
}

// The 24-byte collection record, the same for a varray and a dictionary.
TEST_F(CollectionTest, CollectionRecordRoundTrips) {
    const oObjectId head{1, 0, 5, 7}, tail{1, 0, 5, 9};
    const std::string record = u16Bytes(64) + idBytes(head) + idBytes(tail) + u16Bytes(0) + u32Bytes(130);
    ASSERT_EQ(record.size(), 24u);
    ItemVarray varray;
    Names names;
    for (d_Object *collection : {static_cast<d_Object *>(&varray), static_cast<d_Object *>(&names)}) {
        const char *className = collection == &varray ? "d_Varray" : "d_Dictionary";
        SCOPED_TRACE(className);
        ASSERT_TRUE(collection->fromStream(*exactly(record), systemClass(className)));
        d_Binary written;
        ASSERT_TRUE(collection->toStream(written, systemClass(className)));
        EXPECT_EQ(bytesOf(written), record);
    }
    EXPECT_EQ(varray.cardinality(), 130u);
    EXPECT_EQ(varray.getHead().get_oid(), head);
    EXPECT_EQ(names.getTail().get_oid(), tail);
}

// An object with embedded collections: each is a descriptor in the fixed part
// and 24 bytes of its own in the variable part; empty, they carry only the
// block size.
TEST_F(CollectionTest, EmptyEmbeddedCollectionsAreTwentyFourBytesEach) {
    describe("records");
    oInterface *shelfClass = registry()->searchInterface("records", "Shelf");
    Shelf shelf;
    shelf.code = 5;
    shelf.after = -2;
    shelf.label = "ab";
    shelf.flag = 'x';
    d_Binary record;
    ASSERT_TRUE(shelf.toStream(record, shelfClass));
    const std::string empty = u16Bytes(64) + nullId() + nullId() + u16Bytes(0) + u32Bytes(0);
    const std::string expected = u32Bytes(5) + u32Bytes(31) + u32Bytes(24) + u32Bytes(55) + u32Bytes(24) +
                                 u16Bytes(0xFFFE) + u32Bytes(79) + u32Bytes(3) + "x" + empty + empty +
                                 std::string("ab\0", 3);
    EXPECT_EQ(bytesOf(record), expected);

    Shelf read;
    ASSERT_TRUE(read.fromStream(*exactly(expected), shelfClass));
    EXPECT_EQ(read.code, 5);
    EXPECT_EQ(read.after, -2);
    EXPECT_EQ(read.label, "ab");
    EXPECT_EQ(read.flag, 'x');
    EXPECT_EQ(read.index.getBlockSize(), 64u);
    EXPECT_TRUE(read.items.is_empty());
    EXPECT_FALSE(read.items.create_iterator().not_done());
}

// A dictionary entry: key length, key text with its NUL, value length 8, the
// identifier; 4 + n + 1 + 4 + 8 bytes behind the element length.
TEST_F(CollectionTest, DictionaryEntriesStreamKeyAndValue) {
    for (const std::string &key : {std::string(""), std::string("abc"), std::string(70, 'k')}) {
        SCOPED_TRACE(key.size());
        Names names;
        names.bind(d_String(key.c_str()), d_Ref_Any(kSecond));
        oCollBlock<NameEntry> *block = static_cast<oCollBlock<NameEntry> *>(names.getHead().get_pointer());
        d_Binary record;
        ASSERT_TRUE(block->toStream(record, systemClass("oCollBlock")));
        const std::string entry =
            u32Bytes(key.size() + 1) + key + std::string(1, '\0') + u32Bytes(8) + idBytes(kSecond);
        EXPECT_EQ(entry.size(), 4 + key.size() + 1 + 4 + 8);
        const std::string expected =
            nullId() + u32Bytes(16) + u32Bytes(4 + entry.size()) + u32Bytes(entry.size()) + entry;
        EXPECT_EQ(bytesOf(record), expected);

        oCollBlock<NameEntry> read;
        ASSERT_TRUE(read.fromStream(*exactly(expected), systemClass("oCollBlock")));
        ASSERT_EQ(read.getValues().size(), 1u);
        EXPECT_EQ(read.getValues()[0].key, key.c_str());
        EXPECT_EQ(read.getValues()[0].value.get_oid(), kSecond);
        EXPECT_EQ(read.getValues()[0].keyDynaObject.getType(), oMember::tString);
        EXPECT_EQ(read.getValues()[0].valueDynaObject.getType(), oMember::tRef);
    }
}

// An entry cut anywhere, or with a key that claims more bytes than there are,
// does not read.
TEST_F(CollectionTest, DamagedDictionaryEntriesAreRefused) {
    const std::string whole = u32Bytes(3) + std::string("ab\0", 3) + u32Bytes(8) + idBytes(kFirst);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        NameEntry entry;
        EXPECT_FALSE(entry.fromStream(*exactly(whole.substr(0, cut)), systemClass("oVector")));
    }
    std::string unterminated = whole;
    unterminated[6] = 'c';
    std::string overlong = whole;
    overlong.replace(0, 4, u32Bytes(200));
    for (const std::string &bad : {unterminated, overlong}) {
        NameEntry entry;
        EXPECT_FALSE(entry.fromStream(*exactly(bad), systemClass("oVector")));
    }
    NameEntry entry;
    ASSERT_TRUE(entry.fromStream(*exactly(whole), systemClass("oVector")));
    EXPECT_EQ(entry.key, "ab");
    EXPECT_EQ(entry.value.get_oid(), kFirst);
    d_Binary again;
    ASSERT_TRUE(entry.toStream(again, nullptr));
    EXPECT_EQ(bytesOf(again), whole);
}

// Elements whose type has no record form (pointers) are refused rather than
// copied from memory as something they are not.
TEST_F(CollectionTest, EntriesOfTypesWithoutRecordFormDoNotStream) {
    d_Association<d_String, Item *> entry(d_String("n"), nullptr, nullptr);
    d_Binary out;
    out.set("keep", 0, 4);
    EXPECT_FALSE(entry.toStream(out, nullptr));
    EXPECT_EQ(bytesOf(out), "keep");
    EXPECT_FALSE(
        entry.fromStream(*exactly(u32Bytes(2) + std::string("n\0", 2) + u32Bytes(4) + u32Bytes(5)), nullptr));
}

// A block of numbers holds each as its little-endian value of the type's
// own width behind the element length; the bytes are the same on every
// build, so each build reads what the other wrote. Every element type of an
// ODL collection of literals is one of these (date, time and interval are
// strings, timestamp an unsigned long).
template <class T>
void expectNumberBlock(const char *type, const std::vector<T> &values, const std::vector<std::string> &bytes,
                       oInterface *blockClass) {
    SCOPED_TRACE(type);
    d_Varray<T> varray;
    for (const T &value : values) varray.insert_element(value);
    oCollBlock<T> *block = static_cast<oCollBlock<T> *>(varray.getHead().get_pointer());
    std::string elements;
    for (const std::string &element : bytes) elements += u32Bytes(element.size()) + element;
    const std::string expected = nullId() + u32Bytes(16) + u32Bytes(elements.size()) + elements;
    d_Binary record;
    ASSERT_TRUE(block->toStream(record, blockClass));
    EXPECT_EQ(bytesOf(record), expected);

    oCollBlock<T> read;
    ASSERT_TRUE(read.fromStream(*exactly(expected), blockClass));
    EXPECT_EQ(std::vector<T>(read.getValues().begin(), read.getValues().end()), values);
    // An element of another width is damage.
    const std::string wrongWidth = nullId() + u32Bytes(16) + u32Bytes(4 + bytes[0].size() + 1) +
                                   u32Bytes(bytes[0].size() + 1) + bytes[0] + std::string(1, '\0');
    oCollBlock<T> refused;
    EXPECT_FALSE(refused.fromStream(*exactly(wrongWidth), blockClass));
}

TEST_F(CollectionTest, CollectionsOfNumbersStreamEachElementAtItsOwnWidth) {
    oInterface *blockClass = systemClass("oCollBlock");
    expectNumberBlock<d_Short>("short", {-2, 0x1234}, {"\xfe\xff", "\x34\x12"}, blockClass);
    expectNumberBlock<d_UShort>("unsigned short", {65535, 7}, {"\xff\xff", std::string("\x07\x00", 2)}, blockClass);
    expectNumberBlock<d_Long>("long", {-2, 0x01020304}, {"\xfe\xff\xff\xff", "\x04\x03\x02\x01"}, blockClass);
    expectNumberBlock<d_ULong>("unsigned long", {4294967295u, 5}, {"\xff\xff\xff\xff", std::string("\x05\0\0\0", 4)},
                               blockClass);
    expectNumberBlock<d_Float>("float", {1.5f, -2.0f}, {std::string("\0\0\xc0\x3f", 4), std::string("\0\0\0\xc0", 4)},
                               blockClass);
    expectNumberBlock<d_Double>("double", {0.1, -1.0},
                                {"\x9a\x99\x99\x99\x99\x99\xb9\x3f", std::string("\0\0\0\0\0\0\xf0\xbf", 8)},
                                blockClass);
    expectNumberBlock<d_Boolean>("boolean", {true, false}, {"\x01", std::string(1, '\0')}, blockClass);
    expectNumberBlock<d_Octet>("octet", {0xff, 0}, {"\xff", std::string(1, '\0')}, blockClass);
    expectNumberBlock<d_Char>("char", {'a', 'z'}, {"a", "z"}, blockClass);
}

// Dictionaries with number keys or values: each part is streamed like an
// element of its type.
TEST_F(CollectionTest, DictionaryEntriesOfNumbersStreamKeyAndValue) {
    d_Association<d_String, d_Long> named(d_String("n"), -5, nullptr);
    const std::string namedBytes = u32Bytes(2) + std::string("n\0", 2) + u32Bytes(4) + "\xfb\xff\xff\xff";
    d_Association<d_Long, d_Double> priced(7, 2.0, nullptr);
    const std::string pricedBytes =
        u32Bytes(4) + std::string("\x07\0\0\0", 4) + u32Bytes(8) + std::string("\0\0\0\0\0\0\0\x40", 8);
    d_Binary out;
    ASSERT_TRUE(named.toStream(out, nullptr));
    EXPECT_EQ(bytesOf(out), namedBytes);
    out.clear();
    ASSERT_TRUE(priced.toStream(out, nullptr));
    EXPECT_EQ(bytesOf(out), pricedBytes);

    d_Association<d_String, d_Long> namedRead;
    ASSERT_TRUE(namedRead.fromStream(*exactly(namedBytes), nullptr));
    EXPECT_EQ(namedRead.key, "n");
    EXPECT_EQ(namedRead.value, -5);
    d_Association<d_Long, d_Double> pricedRead;
    ASSERT_TRUE(pricedRead.fromStream(*exactly(pricedBytes), nullptr));
    EXPECT_EQ(pricedRead.key, 7);
    EXPECT_EQ(pricedRead.value, 2.0);
}

}  // namespace
