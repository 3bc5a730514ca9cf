/*
 * Exercises the raw segment file: a 16-byte header of four little-endian 32-bit words (capacity,
 * used, step and a zero word) followed by capacity bytes. The tests trace how add grows capacity
 * in whole steps and how del gives it back. They check that get, del and move keep within the used
 * bytes, and that create, open and add refuse files and sizes that cannot fit. Each failure is
 * checked through the kinds and texts of its error chain, and headerOf with expectHeader reads the
 * header back from disk.
 */
#include <string>
#include <sys/resource.h>
#include <csignal>

#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "storage/oSegment.h"

namespace {
// The header words as read from the file, plus the file's length, so a capacity can be checked
// against it.
struct Header {
    std::uint32_t capacity, used, step, reserved;
    std::size_t fileSize;
};

// A file shorter than the header gives zero words with its real size, so the comparison fails on
// the size instead of reading past the bytes.
Header headerOf(const std::string &path) {
    std::vector<unsigned char> bytes = readFile(path);
    if (bytes.size() < 16) return {0, 0, 0, 0, bytes.size()};
    return {wordAt(bytes, 0), wordAt(bytes, 4), wordAt(bytes, 8), wordAt(bytes, 12), bytes.size()};
}

void expectHeader(const std::string &path, std::uint32_t capacity, std::uint32_t used, std::uint32_t step) {
    Header header = headerOf(path);
    EXPECT_EQ(header.capacity, capacity);
    EXPECT_EQ(header.used, used);
    EXPECT_EQ(header.step, step);
    EXPECT_EQ(header.reserved, 0u);
    // Capacity excludes the header: a capacity of 1024 means a 1040-byte file.
    EXPECT_EQ(header.fileSize, capacity + 16u);
}
}  // namespace

class SegmentTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("seg");
    oSegment segment;
    std::string bytes = std::string(5000, 'q');

    // Appends len bytes of 'q' from the 5000-byte buffer, so len must not exceed 5000; the
    // position is dropped.
    void fill(unsigned long len) {
        unsigned long pos;
        segment.add(pos, len, bytes.data());
    }
};

TEST_F(SegmentTest, CreateWritesTheHeader) {
    segment.create(path.c_str(), 1024, 1024);
    expectHeader(path, 1024, 0, 1024);
}

TEST_F(SegmentTest, GrowsInWholeStepsOnlyWhenFull) {
    segment.create(path.c_str(), 1024, 1024);
    fill(1024);
    expectHeader(path, 1024, 1024, 1024);
    // Being exactly full does not grow the segment; one byte more adds one step, 1024 to 2048.
    fill(1);
    expectHeader(path, 2048, 1025, 1024);

    oSegment other;
    std::string otherPath = dir.file("other");
    // A single add of 1025 bytes into an empty 1024-byte segment also grows by one step and lands
    // at position 0.
    other.create(otherPath.c_str(), 1024, 1024);
    unsigned long pos;
    other.add(pos, 1025, bytes.data());
    other.sync();
    expectHeader(otherPath, 2048, 1025, 1024);
    EXPECT_EQ(pos, 0u);
}

TEST_F(SegmentTest, ShrinksOnlyPastOneAndAHalfSteps) {
    struct Case {
        unsigned long used, removed, capacityAfter;
    } cases[] = {
        {3000, 2000, 1024},  // 2072 free: two steps go, 24 bytes stay free
        {3072, 1536, 3072},  // exactly 1536 free: no shrink
        {3072, 1537, 2048},  // 1537 free: one step goes
    };
    // Each case starts from capacity 3072 with a 1024 step; the expected capacities drop as many
    // whole steps as the free space holds once it exceeds 1536: 2072 free holds two, 1537 holds
    // one, leaving 513 free.
    for (const Case &c : cases) {
        oSegment shrinking;
        std::string name = dir.file("shrink" + std::to_string(c.removed));
        shrinking.create(name.c_str(), 3072, 1024);
        unsigned long pos;
        shrinking.add(pos, c.used, bytes.data());
        shrinking.del(c.removed);
        shrinking.sync();
        expectHeader(name, c.capacityAfter, c.used - c.removed, 1024);
    }
}

TEST_F(SegmentTest, ReadsUpToUsedAndNoFurther) {
    segment.create(path.c_str(), 64, 64);
    fill(10);
    char out[11];
    // The limit is the 10 used bytes, not the capacity of 64, so reading 11 fails.
    EXPECT_FALSE(catchError([&] { segment.get(0, 10, out); }).thrown);
    Caught caught = catchError([&] { segment.get(0, 11, out); });
    EXPECT_EQ(caught.kinds, std::vector<long>{d_Error_SegmentRange});
    EXPECT_EQ(caught.texts[0], "Attempt to access out of data range (get)");
    // A position near the top of the address range must not wrap around.
    EXPECT_TRUE(catchError([&] { segment.get(static_cast<unsigned long>(-4), 8, out); }).thrown);
    // Deleting more than is used fails too, with del named in the text.
    Caught del = catchError([&] { segment.del(11); });
    EXPECT_EQ(del.texts[0], "Attempt to access out of data range (del)");
}

TEST_F(SegmentTest, MoveCopiesOverlappingRangesAndDropsTheGapBelow) {
    segment.create(path.c_str(), 64, 64);
    unsigned long pos;
    segment.add(pos, 12, "abcdefghijkl");
    // Moving to the same place keeps used at 12; moving 'ijkl' from 8 down to 0 cuts used by the
    // distance, 12 − 8 = 4; the overlapping move up by 2 keeps the bytes intact.
    segment.move(4, 4, 8);
    unsigned long used;
    segment.getFull(used);
    EXPECT_EQ(used, 12u);
    segment.move(8, 0, 4);  // down by 8 bytes
    segment.getFull(used);
    EXPECT_EQ(used, 4u);
    char out[4];
    segment.get(0, 4, out);
    EXPECT_EQ(std::string(out, 4), "ijkl");
    segment.move(0, 2, 4);  // overlapping, up
    segment.getFull(used);
    EXPECT_EQ(used, 4u);
    char *direct;
    segment.getDirect(2, direct);
    EXPECT_EQ(std::string(direct, 4), "ijkl");
}

TEST_F(SegmentTest, AFullFixedSegmentRefusesAndStaysAsItWas) {
    // A step of 0 makes the segment fixed: a 17th byte is refused with a not-extendable error
    // wrapped in a modify error, and the header still shows 16 used.
    segment.create(path.c_str(), 16, 0);
    fill(16);
    Caught caught = catchError([&] { fill(1); });
    ASSERT_EQ(caught.kinds, (std::vector<long>{d_Error_SegmentModify, d_Error_SegmentNotExtendable}));
    EXPECT_EQ(caught.texts[0], "Cannot modify data in segment (add)");
    segment.sync();
    expectHeader(path, 16, 16, 0);
    segment.del(16);  // a fixed segment never shrinks
    segment.sync();
    expectHeader(path, 16, 0, 0);
}

TEST_F(SegmentTest, AFailedGrowthLeavesTheSegmentUsableAtItsOldSize) {
    segment.create(path.c_str(), 64, 4096);
    fill(64);
    // Files may not grow past 1000 bytes: the resize fails inside the system call.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limited = saved;
    limited.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &limited);
    // Growing to 64 + 4096 bytes plus the header passes the 1000-byte limit; the limit is restored
    // right after the call, before any assertion can return early and leave it set for later
    // tests.
    Caught caught = catchError([&] { fill(1); });
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_EQ(caught.kinds.size(), 3u);
    EXPECT_EQ(caught.kinds[0], d_Error_SegmentModify);
    EXPECT_EQ(caught.kinds[1], d_Error_SegmentExtend);
    EXPECT_EQ(caught.texts[1], "Cannot extend the segment to 1 bytes.");
    EXPECT_EQ(caught.kinds[2], d_Error_FileUnknown);
    char out[64];
    // The failed growth keeps the 64 bytes already written and the old header.
    segment.get(0, 64, out);
    EXPECT_EQ(std::string(out, 64), bytes.substr(0, 64));
    segment.sync();
    expectHeader(path, 64, 64, 4096);
    fill(1);  // and it grows again once the system lets it
    segment.sync();
    // With the limit lifted, the same add grows by one step, to a capacity of 4160.
    expectHeader(path, 64 + 4096, 65, 4096);
}

TEST(SegmentOpen, RefusesHeadersThatDoNotFitTheirFile) {
    struct Case {
        const char *fixture, *ext;
        // unit is the size that used must be a multiple of: 1 for a data file, 20 for an entry
        // table.
        unsigned long unit;
        const char *cause;
    } cases[] = {
        {"short", ".edd", 1,
         "Attempt to access out of data range (the file has 6 bytes, fewer than its 16-byte header)."},
        {"capacity", ".edd", 1,
         "Attempt to access out of data range (capacity 100 + 16 differs from the file size 80)."},
        {"used", ".edd", 1, "Attempt to access out of data range (used 200 is larger than the capacity 64)."},
        {"cut", ".erd", 20, "Attempt to access out of data range (used 30 is not a multiple of 20)."},
    };
    TempDir dir;
    for (const Case &c : cases) {
        std::string base = copyFixture(dir, c.fixture, {c.ext});
        oSegment segment;
        Caught caught = catchError([&] { segment.open((base + c.ext).c_str(), c.unit); });
        // Each damaged header is refused at open as a range error wrapped in an open error that
        // names the file.
        ASSERT_EQ(caught.kinds, (std::vector<long>{d_Error_SegmentOpen, d_Error_SegmentRange})) << c.fixture;
        EXPECT_EQ(caught.texts[0], "Cannot open the segment <" + base + c.ext + ">.");
        EXPECT_EQ(caught.texts[1], c.cause);
    }
    oSegment missing;
    Caught caught = catchError([&] { missing.open(dir.file("none").c_str()); });
    EXPECT_EQ(caught.kinds, (std::vector<long>{d_Error_SegmentOpen, d_Error_FileNotFound}));
}

TEST(SegmentCreate, WrapsTheFileError) {
    oSegment segment;
    Caught caught = catchError([&] { segment.create("/nonexistent/dir/seg", 16, 16); });
    ASSERT_EQ(caught.kinds, (std::vector<long>{d_Error_SegmentCreate, d_Error_FileNotFound}));
    EXPECT_EQ(caught.texts[0], "Cannot create the segment </nonexistent/dir/seg>.");
}

// Sizes that cannot fit a segment file (capacity + 16 bytes in 32 bits) are
// refused at once, on either build, and leave nothing half made.
TEST(SegmentSizes, SizesBeyondTheLargestFileAreRefused) {
    TempDir dir;
    std::string path = dir.file("huge");
    // On a 32-bit build start + 16 wraps around to a file of 8 bytes; a
    // negative size converted to unsigned long wraps on either build.
    for (unsigned long start : {0xFFFFFFF8ul, static_cast<unsigned long>(-5L)}) {
        oSegment created;
        Caught caught = catchError([&] { created.create(path.c_str(), start, 1024); });
        // Both sizes are refused by create as a range error under the create error.
        ASSERT_EQ(caught.kinds, (std::vector<long>{d_Error_SegmentCreate, d_Error_SegmentRange})) << start;
        EXPECT_EQ(caught.texts[0], "Cannot create the segment <" + path + ">.");
    }

    oSegment segment;
    std::string small = dir.file("small");
    segment.create(small.c_str(), 16, 1);
    std::string bytes(16, 'b');
    unsigned long pos;
    segment.add(pos, 16, bytes.data());
    // A step of one byte must not be counted out step by step up to the request.
    unsigned long huge = sizeof(unsigned long) > 4 ? static_cast<unsigned long>(1ull << 40) : 0xFFFFFFF0ul;
    Caught caught = catchError([&] { segment.add(pos, huge, bytes.data()); });
    ASSERT_EQ(caught.kinds, (std::vector<long>{d_Error_SegmentModify, d_Error_SegmentExtend, d_Error_SegmentRange}));
    segment.sync();
    // The refused add leaves the file at 16 header + 16 capacity = 32 bytes, with used still 16.
    EXPECT_EQ(readFile(small).size(), 32u);
    EXPECT_EQ(wordAt(readFile(small), 4), 16u);
}
