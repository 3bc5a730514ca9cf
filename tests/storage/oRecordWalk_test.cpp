#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "storage/oRecordWalk.h"
#include "storage/oStorage.h"

// A walk must read every number exactly as oStorage::viewRecord does: the
// same bytes at the same place, the same absences, the same errors.
class RecordWalkTest : public ::testing::Test {
protected:
    TempDir dir;
    oStorage storage;

    void SetUp() override {
        ASSERT_TRUE(storage.create("db", (dir.path() + "/").c_str(), nullptr, 0, 0, 0, 0));
        storage.addRef(dir.file("System").c_str(), 40, 40);
        storage.addData(dir.file("System").c_str(), 256, 256);
    }

    unsigned long add(const std::string &bytes) {
        d_Binary data(bytes.data(), bytes.size());
        unsigned long number;
        storage.addRecord(0, number, data);
        return number;
    }

    // What the walk gives for each number in turn, next to what viewRecord
    // gives, as "number:bytes" or "number:-" for an absent one.
    void expectSameReads(oRecordWalk &walk, const char *when) {
        unsigned long count;
        storage.countRecords(0, count);
        for (unsigned long number = 0; number < count; ++number) {
            unsigned long walkSize = 99, viewSize = 99;
            const char *walked = walk.view(number, walkSize);
            const char *viewed = storage.viewRecord(0, number, viewSize);
            EXPECT_EQ(walked, viewed) << when << " record " << number;
            EXPECT_EQ(walkSize, viewSize) << when << " record " << number;
        }
    }

    // Reads the numbers from 0 up: the kinds of the error chain raised
    // (empty for none), with `reached` the number that raised it.
    std::vector<long> walkUntilRaised(unsigned long &reached) {
        oRecordWalk walk(storage, 0);
        unsigned long count;
        storage.countRecords(0, count);
        reached = 0;
        Caught caught = catchError([&] {
            for (; reached < count; ++reached) {
                unsigned long size;
                walk.view(reached, size);
            }
        });
        return caught.kinds;
    }

    oRefSeg::Entry entry(unsigned long number) { return storage.getRef(0)->readEntry(number); }
};

TEST_F(RecordWalkTest, ReadsWhatViewRecordReads) {
    for (int i = 0; i < 12; ++i) add(std::string(10 + i * 7, static_cast<char>('a' + i)));
    add("");  // an empty record reads as absent
    storage.delRecord(0, 3);
    storage.delRecord(0, 7);
    unsigned long reserved;
    storage.reservePos(0, reserved);  // takes number 7 again, without a record
    oRecordWalk walk(storage, 0);
    expectSameReads(walk, "first walk");

    // After the storage changed (records moved, files grown) and the walk
    // was told, it reads the new places.
    walk.forget();
    storage.delRecord(0, 1);
    for (int i = 0; i < 40; ++i) add(std::string(50, 'z'));
    std::string longer(300, 'L');
    d_Binary data(longer.data(), longer.size());
    storage.setRecord(0, 2, data);
    walk.forget();
    expectSameReads(walk, "after growth");
}

TEST_F(RecordWalkTest, ReadsRecordsOfAnotherDataSegment) {
    for (int i = 0; i < 4; ++i) add(std::string(20, static_cast<char>('a' + i)));
    // Record 2 lies in a second data segment, as its entry says.
    storage.addData(dir.file("Other").c_str(), 256, 256);
    std::string moved(30, 'M');
    d_Binary data(moved.data(), moved.size());
    unsigned long pos = storage.getData(1)->insertRecord(oDataSeg::Header::of(0, 2, moved.size()), data);
    storage.getRef(0)->writeEntry(2, oRefSeg::Entry::of(true, 1, pos, moved.size()));
    oRecordWalk walk(storage, 0);
    expectSameReads(walk, "two segments");
    unsigned long size;
    const char *bytes = walk.view(2, size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, size), moved);
}

// An entry whose record does not name it, lies outside the records or names
// no data segment is raised as viewRecord raises it, once the records before
// it have been read, whether or not the walk has read a sound record first.
TEST_F(RecordWalkTest, DamagedEntriesRaiseWhatViewRecordRaises) {
    struct Case {
        const char *what;
        unsigned long damaged;
        std::vector<long> kinds;
    } cases[] = {
        {"misnamed header", 2, {d_Error_RecordNotFound}},
        {"size beyond the header's", 2, {d_Error_RecordNotFound}},
        {"position outside", 2, {d_Error_SegmentRange}},
        {"no such data segment", 2, {d_Error_DataSegmentNotFound}},
        {"misnamed first record", 0, {d_Error_RecordNotFound}},
    };
    for (int i = 0; i < 5; ++i) add(std::string(20, static_cast<char>('a' + i)));
    for (const Case &c : cases) {
        oRefSeg::Entry sound = entry(c.damaged);
        oDataSeg::Header soundHeader = storage.getData(0)->readHeader(sound.position);
        oRefSeg::Entry bad = sound;
        std::string what = c.what;
        if (what == "misnamed header" || what == "misnamed first record")
            storage.getData(0)->writeHeader(sound.position, oDataSeg::Header::of(0, c.damaged + 1, sound.size));
        else if (what == "size beyond the header's")
            bad.size = sound.size + 1;
        else if (what == "position outside")
            bad.position = 100000;
        else
            bad.dataSeg = 5;
        storage.getRef(0)->writeEntry(c.damaged, bad);

        unsigned long size;
        Caught direct = catchError([&] { storage.viewRecord(0, c.damaged, size); });
        EXPECT_EQ(direct.kinds, c.kinds) << c.what;
        unsigned long reached;
        EXPECT_EQ(walkUntilRaised(reached), c.kinds) << c.what;
        EXPECT_EQ(reached, c.damaged) << c.what;

        storage.getRef(0)->writeEntry(c.damaged, sound);
        storage.getData(0)->writeHeader(sound.position, soundHeader);
        EXPECT_TRUE(walkUntilRaised(reached).empty()) << c.what;
    }
}
