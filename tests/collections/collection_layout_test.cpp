#include <cstddef>

#include "collection_support.h"

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// Where the compiler put the members of a collection, a block and a
// dictionary, read from an instance.
struct CollectionProbe : d_Varray<d_Ref_Any> {
    std::size_t at(const void *member) const {
        return static_cast<std::size_t>(static_cast<const char *>(member) - reinterpret_cast<const char *>(this));
    }
    std::vector<std::size_t> offsets() const {
        return {at(&blockSize), at(&head), at(&tail), at(&blocks), at(&total), at(&dynaObject), at(&database)};
    }
};

std::vector<std::size_t> memberOffsets(const oInterface *iface) {
    std::vector<std::size_t> offsets;
    const oArray<oMember *> &members = iface->getMembers();
    for (unsigned long i = 0; i < members.getCount(); ++i) offsets.push_back(members[i]->getMemoryOffset());
    return offsets;
}

// A class with an embedded dictionary and varray followed by other members:
// every member must lie where its description says, or reading and writing
// the members after the collections corrupts the object.
TEST_F(CollectionTest, MembersAfterEmbeddedCollectionsLieWhereTheCompilerPutsThem) {
    describe("layout");
    oInterface *shelf = registry()->searchInterface("layout", "Shelf");
    ASSERT_NE(shelf, nullptr);
    const std::vector<std::size_t> compiled = {offsetof(Shelf, code),  offsetof(Shelf, index), offsetof(Shelf, items),
                                               offsetof(Shelf, after), offsetof(Shelf, label), offsetof(Shelf, flag)};
    EXPECT_EQ(memberOffsets(shelf), compiled);
    EXPECT_EQ(shelf->getEmbeddedSize(), sizeof(Shelf));
    EXPECT_EQ(shelf->getMemoryAlignment(), alignof(Shelf));
    EXPECT_EQ(shelf->searchMember("index")->getMemorySize(), sizeof(Names));
    EXPECT_EQ(shelf->searchMember("items")->getMemorySize(), sizeof(ItemVarray));
    // The record does not change: code, two descriptors, after, a descriptor, flag.
    EXPECT_EQ(shelf->getStreamSize(), 4u + 8 + 8 + 2 + 8 + 1);
}

#pragma GCC diagnostic pop

TEST_F(CollectionTest, SystemClassesHaveFixedIdsRecordSizesAndCompiledFigures) {
    struct Expected {
        const char *name;
        unsigned short id;
        unsigned long memorySize;
        unsigned long alignment;
        unsigned long streamSize;
    };
    const Expected table[] = {
        {"d_Collection", 0, sizeof(d_Collection<d_Ref_Any>), alignof(d_Collection<d_Ref_Any>), 24},
        {"oArray", 1, sizeof(oArray<void *>), alignof(oArray<void *>), 0},
        {"oVector", 2, sizeof(oVector<d_Ref_Any>), alignof(oVector<d_Ref_Any>), 0},
        {"d_Varray", 3, ItemVarray::memorySize(), ItemVarray::memoryAlignment(), 24},
        {"d_Dictionary", 4, Names::memorySize(), Names::memoryAlignment(), 24},
        {"oCollBlock", 5, oCollBlock<NameEntry>::memorySize(), oCollBlock<NameEntry>::memoryAlignment(), 16},
        {"d_Association", 6, NameEntry::memorySize(), NameEntry::memoryAlignment(), 0},
    };
    for (const Expected &expected : table) {
        SCOPED_TRACE(expected.name);
        oClass *cls = systemClass(expected.name);
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->getId(), expected.id);
        EXPECT_EQ(cls->getMemorySize(), expected.memorySize);
        EXPECT_EQ(cls->getMemoryAlignment(), expected.alignment);
        EXPECT_EQ(cls->getStreamSize(), expected.streamSize);
    }
    // A dictionary is larger than the collection record describes: its cursor.
    EXPECT_GT(Names::memorySize(), ItemVarray::memorySize());
    // Only collections count as embedded persistent objects; a block's value
    // vector is a plain embedded member.
    EXPECT_TRUE(systemClass("d_Varray")->is_persistent_object());
    EXPECT_TRUE(systemClass("d_Dictionary")->is_persistent_object());
    EXPECT_FALSE(systemClass("oVector")->is_persistent_object());
}

TEST_F(CollectionTest, CollectionMembersLieWhereTheirDescriptionSays) {
    CollectionProbe probe;
    std::vector<std::size_t> described = memberOffsets(systemClass("d_Collection"));
    EXPECT_EQ(described, probe.offsets());
    oCollBlock<d_Ref_Any> block;
    const char *base = reinterpret_cast<const char *>(&block);
    const std::vector<std::size_t> blockMembers = {
        static_cast<std::size_t>(reinterpret_cast<const char *>(&block.getNext()) - base),
        static_cast<std::size_t>(reinterpret_cast<const char *>(&block.getValues()) - base)};
    EXPECT_EQ(memberOffsets(systemClass("oCollBlock")), blockMembers);
    if (sizeof(void *) == 4) {
        // The figures of the 32-bit target.
        EXPECT_EQ(described, (std::vector<std::size_t>{32, 36, 48, 60, 64, 68, 72}));
        EXPECT_EQ(systemClass("d_Collection")->getMemorySize(), 76u);
        EXPECT_EQ(blockMembers, (std::vector<std::size_t>{32, 44}));
        EXPECT_EQ(systemClass("oCollBlock")->getMemorySize(), 60u);
    }
    std::vector<std::size_t> slots;
    const oArray<oMember *> &members = systemClass("d_Collection")->getMembers();
    for (unsigned long i = 0; i < 5; ++i) slots.push_back(members[i]->getStreamOffset());
    EXPECT_EQ(slots, (std::vector<std::size_t>{0, 2, 10, 18, 20}));
}

// The ids are part of every stored identifier: classes registered before the
// collections would shift them, so registration refuses a System domain that
// is not empty.
TEST_F(CollectionTest, RegistrationNeedsAnEmptySystemDomain) {
    EXPECT_FALSE(oCollectionClasses::registerClasses());
    EXPECT_EQ(registry()->getSystemDomain()->getCount(), oCollectionClasses::COUNT);
    oSingleton<oInterfaceManager>::shutdown();
    EXPECT_FALSE(oCollectionClasses::registerClasses());
    oSingleton<oInterfaceManager>::start();
}

}  // namespace
