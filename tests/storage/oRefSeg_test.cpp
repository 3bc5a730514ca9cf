/*
 * Checks how a reference segment numbers its entries and lays out its files. Numbers are handed
 * out in order, and deleted numbers come back last deleted first, unless the segment is set to
 * give each number once. Entries are 20-byte little-endian records after a 16-byte header. Reads
 * past the used range, a ghost naming a live entry and a table cutting an entry are refused with a
 * range error. The fixture makes a fresh segment in a temporary directory, and take() adds an
 * in-use entry and returns its number.
 */
#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "storage/oRefSeg.h"

class RefSegTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string base = dir.file("Person");
    oRefSeg refs;

    void SetUp() override { refs.create(base.c_str(), 100, 100, 0, 1024); }

    unsigned long take() {
        refs.entry() = {1, 0, 0, 0};
        unsigned long n;
        refs.addRecord(n);
        return n;
    }
};

TEST_F(RefSegTest, HandsOutNumbersInOrderThenRecyclesTheLastDeletedFirst) {
    EXPECT_EQ(take(), 0u);
    EXPECT_EQ(take(), 1u);
    EXPECT_EQ(take(), 2u);
    // The file already holds the 100-byte capacity plus the 16-byte header; after sync the used
    // word at offset 4 reads 3 entries × 20 bytes = 60.
    EXPECT_EQ(readFile(base + ".erd").size(), 116u);
    refs.sync();
    EXPECT_EQ(wordAt(readFile(base + ".erd"), 4), 60u);

    refs.delRecord(1);
    refs.delRecord(0);
    unsigned long ghosts, count;
    refs.getGhosts(ghosts);
    EXPECT_EQ(ghosts, 2u);
    // Number 1 was deleted before 0, so the ghost at index 1 is 0, the number handed back first
    // below.
    refs.getGhost(1);
    EXPECT_EQ(refs.ghost(), 0u);
    refs.getFull(count);
    EXPECT_EQ(count, 3u);  // deleted numbers still count

    EXPECT_EQ(take(), 0u);
    EXPECT_EQ(take(), 1u);
    refs.getGhosts(ghosts);
    refs.getFull(count);
    EXPECT_EQ(ghosts, 0u);
    EXPECT_EQ(count, 3u);
}

// A segment that gives each number once appends past deleted numbers and
// keeps them listed; one that recycles takes them back, last deleted first.
// The files read the same to either.
TEST_F(RefSegTest, DeletedNumbersComeBackOnlyWhenRecycling) {
    struct Case {
        bool once;
        std::vector<unsigned long> next;
        unsigned long ghostsAfter, countAfter;
    };
    // Recycling takes back 0 and 1, leaving no ghosts and three numbers; giving once appends 3 and
    // 4, so both ghosts stay and the count reaches five.
    const std::vector<Case> cases = {{false, {0, 1}, 0, 3}, {true, {3, 4}, 2, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.once ? "given once" : "recycled");
        TempDir own;
        std::string file = own.file("Thing");
        oRefSeg seg;
        seg.create(file.c_str(), 100, 100, 0, 1024);
        seg.setNumbersGivenOnce(c.once);
        auto take = [&] {
            seg.entry() = {1, 0, 0, 0};
            unsigned long n;
            seg.addRecord(n);
            return n;
        };
        for (int i = 0; i < 3; ++i) take();
        seg.delRecord(1);
        seg.delRecord(0);
        EXPECT_EQ(seg.nextNumber(), c.next[0]);
        EXPECT_EQ(take(), c.next[0]);
        EXPECT_EQ(take(), c.next[1]);
        unsigned long ghosts, count;
        seg.getGhosts(ghosts);
        seg.getFull(count);
        EXPECT_EQ(ghosts, c.ghostsAfter);
        EXPECT_EQ(count, c.countAfter);
        if (c.once) {
            for (unsigned long deleted : {0ul, 1ul}) {
                seg.getRecord(deleted);
                EXPECT_EQ(seg.entry().inUse, 0u) << deleted;
            }
        }
    }
}

TEST_F(RefSegTest, EntriesAreWrittenAsLittleEndianWords) {
    refs.entry() = {1, 2, 0x01020304, 77};
    unsigned long n;
    refs.addRecord(n);
    refs.sync();
    std::vector<unsigned char> bytes = readFile(base + ".erd");
    std::vector<unsigned char> entry(bytes.begin() + 16, bytes.begin() + 36);
    // The first entry starts at byte 16, right after the header; the four values set land as four
    // words in that order, and the fifth word is zero.
    EXPECT_EQ(entry, (std::vector<unsigned char>{1, 0, 0, 0, 2, 0, 0, 0, 4, 3, 2, 1, 77, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(RefSegTest, ReadingPastTheTableFails) {
    take();
    // Only number 0 exists, so 1 lies past the used range; in the check below 214748365 × 20 =
    // 4294967300, which on a 32-bit build wraps to position 4.
    Caught caught = catchError([&] { refs.getRecord(1); });
    ASSERT_EQ(caught.kinds, std::vector<long>{d_Error_SegmentRange});
    EXPECT_EQ(caught.texts[0], "Attempt to access out of data range (get)");
    // A number whose position wraps around on a 32-bit build is refused the same way.
    EXPECT_TRUE(catchError([&] { refs.getRecord(0xFFFFFFFFul / 20 + 1); }).thrown);
}

// The fixture's ghost list names entry 0 while it is live; open accepts it, the refusal comes when
// addRecord tries to recycle it, and the ghost stays listed.
TEST(RefSegOpen, RefusesAGhostThatNamesALiveEntry) {
    TempDir dir;
    std::string base = copyFixture(dir, "badghost", {".erd", ".erg"});
    oRefSeg refs;
    refs.open(base.c_str());
    refs.entry() = {1, 0, 0, 0};
    unsigned long n = 0;
    Caught caught = catchError([&] { refs.addRecord(n); });
    ASSERT_EQ(caught.kinds, std::vector<long>{d_Error_SegmentRange});
    EXPECT_EQ(caught.texts[0], "Attempt to access out of data range (ghost 0 is not a deleted entry).");
    unsigned long ghosts;
    refs.getGhosts(ghosts);
    EXPECT_EQ(ghosts, 1u);
}

TEST(RefSegOpen, RefusesATableThatCutsAnEntry) {
    TempDir dir;
    std::string base = copyFixture(dir, "cut", {".erd", ".erg"});
    oRefSeg refs;
    Caught caught = catchError([&] { refs.open(base.c_str()); });
    EXPECT_EQ(caught.kinds, (std::vector<long>{d_Error_SegmentOpen, d_Error_SegmentRange}));
}
