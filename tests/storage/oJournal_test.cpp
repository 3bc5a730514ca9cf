// The rollback journal under a storage with small steps, so that units of
// change grow, shrink, fill holes and close them up: the files after a unit
// are byte for byte those of the same operations without a journal, a unit
// rolled back leaves every byte as before, and a journal left behind is
// played back only when it is whole and was written for these files.
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "StorageChecker.h"
#include "StorageTestSupport.h"
#include "core/oFaultInjection.h"
#include "core/oLittleEndian.h"
#include "storage/oJournal.h"
#include "storage/oStorage.h"

namespace {

const std::vector<std::string> SEGMENT_FILES = {".erd", ".erg", ".edd", ".edh"};

// The bytes of the storage's four files.
std::vector<std::vector<unsigned char> > filesOf(const std::string &base) {
    std::vector<std::vector<unsigned char> > all;
    for (const std::string &ext : SEGMENT_FILES) all.push_back(readFile(base + ext));
    return all;
}

// Random record operations on one storage, the same for the same seed.
class Workload {
public:
    explicit Workload(unsigned seed) : random(seed) {}

    void run(oStorage &storage, int operations) {
        for (int i = 0; i < operations; ++i) step(storage);
    }

private:
    std::string bytes() {
        std::string made(random() % 4 == 0 ? 300 + random() % 900 : random() % 100, 'x');
        for (char &c : made) c = static_cast<char>('a' + random() % 26);
        return made;
    }

    void step(oStorage &storage) {
        unsigned pick = random() % 100;
        if (pick < 45 || live.empty()) {
            std::string made = bytes();
            d_Binary data(made.data(), made.size());
            unsigned long number = 0;
            storage.addRecord(0, number, data);
            live.push_back(number);
            return;
        }
        std::size_t at = random() % live.size();
        if (pick < 70) {
            std::string made = bytes();
            d_Binary data(made.data(), made.size());
            storage.setRecord(0, live[at], data);
        } else {
            storage.delRecord(0, live[at]);
            live.erase(live.begin() + static_cast<long>(at));
        }
    }

    std::mt19937 random;
    std::vector<unsigned long> live;
};

class JournalTest : public ::testing::Test {
protected:
    // What reaches the disk is not the subject here but in the last test:
    // syncing would only slow the long runs down.
    void SetUp() override { oJournal::setSyncMode(oJournal::SYNC_OFF); }
    void TearDown() override { oJournal::setSyncMode(oJournal::SYNC_FULL); }

    // A storage of one reference and one data segment named `name`; journaled
    // in the test folder when asked.
    std::unique_ptr<oStorage> storage(const std::string &name, bool create, bool journaled) {
        std::unique_ptr<oStorage> made = openSmallStepStorage(name.c_str(), dir.file(name), create);
        if (journaled) made->openJournal(d_String((dir.path() + "/").c_str()));
        return made;
    }

    std::string journalPath() const { return dir.file(oJournal::FILE_NAME); }
    // A unit over leaves its journal empty, kept for the next one, or none.
    bool journalEmpty() const {
        struct stat found;
        return ::stat(journalPath().c_str(), &found) != 0 || found.st_size == 0;
    }

    TempDir dir;
};

// Units of one operation each and units of many: the same bytes as the same
// operations written in place.
TEST_F(JournalTest, FilesAreByteIdenticalToWritingInPlace) {
    struct Case {
        const char *what;
        int units, operationsPerUnit;
    } cases[] = {{"one operation per unit", 300, 1}, {"many operations per unit", 12, 40}};
    for (const Case &c : cases) {
        std::unique_ptr<oStorage> plain = storage("plain" + std::to_string(c.units), true, false);
        std::unique_ptr<oStorage> journaled = storage("journaled" + std::to_string(c.units), true, true);
        Workload forPlain(7), forJournaled(7);
        for (int unit = 0; unit < c.units; ++unit) {
            forPlain.run(*plain, c.operationsPerUnit);
            journaled->beginChanges();
            forJournaled.run(*journaled, c.operationsPerUnit);
            journaled->prepareChanges();
            journaled->applyChanges();
            journaled->finishChanges();
            ASSERT_TRUE(journalEmpty()) << c.what << ": the journal outlives its unit";
        }
        plain.reset();
        journaled.reset();
        EXPECT_EQ(filesOf(dir.file("plain" + std::to_string(c.units))),
                  filesOf(dir.file("journaled" + std::to_string(c.units))))
            << c.what;
    }
}

// A unit rolled back at any step leaves every byte, and the storage goes on
// working from there.
TEST_F(JournalTest, RollbackPutsEveryByteBack) {
    std::unique_ptr<oStorage> journaled = storage("rolled", true, true);
    Workload setup(11);
    setup.run(*journaled, 200);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::vector<unsigned char> > before = filesOf(dir.file("rolled"));
        journaled->beginChanges();
        Workload changes(100 + round);
        changes.run(*journaled, 5 + round * 7);
        // Rolled back while collecting, or from the journal file before or
        // after the files are written.
        if (round % 3 >= 1) journaled->prepareChanges();
        if (round % 3 == 2) journaled->applyChanges();
        journaled->rollbackChanges();
        EXPECT_EQ(before, filesOf(dir.file("rolled"))) << "round " << round;
        EXPECT_EQ("", checkStorage(*journaled, 1)) << "round " << round;
        setup.run(*journaled, 10);
    }
}

// The steps of a unit go in one order: a step out of order, or a change to a
// file once the journal is complete, is refused with 3400 and leaves the
// unit where it was, to be rolled back to every byte as before or, after a
// refused step, completed.
TEST_F(JournalTest, StepsOutOfOrderAreRefused) {
    std::unique_ptr<oStorage> journaled = storage("ordered", true, true);
    Workload(5).run(*journaled, 60);
    auto addRecord = [](oStorage &storage) {
        d_Binary data("late", 4);
        unsigned long number = 0;
        storage.addRecord(0, number, data);
    };
    const struct {
        const char *what;
        int stepsTaken;  // after begin: 1 prepared, 2 applied
        std::function<void(oStorage &)> outOfOrder;
        bool completable;
    } cases[] = {
        {"begin inside a unit", 0, [](oStorage &storage) { storage.beginChanges(); }, true},
        {"apply before prepare", 0, [](oStorage &storage) { storage.applyChanges(); }, true},
        {"finish before apply", 1, [](oStorage &storage) { storage.finishChanges(); }, true},
        {"prepare twice", 1, [](oStorage &storage) { storage.prepareChanges(); }, true},
        {"a change once the journal is complete", 1, addRecord, false},
        {"a change once the files are written", 2, addRecord, false},
    };
    for (const auto &c : cases) {
        for (bool complete : {false, true}) {
            if (complete && !c.completable) continue;
            std::string context = std::string(c.what) + (complete ? ", then completed" : ", then rolled back");
            const std::vector<std::vector<unsigned char> > before = filesOf(dir.file("ordered"));
            journaled->beginChanges();
            Workload(9).run(*journaled, 20);
            if (c.stepsTaken >= 1) journaled->prepareChanges();
            if (c.stepsTaken >= 2) journaled->applyChanges();
            Caught refused = catchError([&] { c.outOfOrder(*journaled); });
            ASSERT_TRUE(refused.thrown) << context;
            EXPECT_EQ(d_Error_TransactionCommit, refused.kinds.back()) << context;
            if (complete) {
                if (c.stepsTaken < 1) journaled->prepareChanges();
                if (c.stepsTaken < 2) journaled->applyChanges();
                journaled->finishChanges();
                EXPECT_NE(before, filesOf(dir.file("ordered"))) << context;
            } else {
                journaled->rollbackChanges();
                EXPECT_EQ(before, filesOf(dir.file("ordered"))) << context;
            }
            EXPECT_TRUE(journalEmpty()) << context << ": the journal outlives its unit";
            EXPECT_EQ("", checkStorage(*journaled, 1)) << context;
        }
    }
}

// Runs one unit of `operations` random operations on the storage and returns
// its journal as it stands once the files are written: what a stop just
// before the commit point leaves.
std::vector<unsigned char> journalOfAUnit(oStorage &storage, unsigned seed, int operations,
                                          const std::string &journalPath) {
    storage.beginChanges();
    Workload(seed).run(storage, operations);
    storage.prepareChanges();
    storage.applyChanges();
    std::vector<unsigned char> journal = readFile(journalPath);
    storage.finishChanges();
    return journal;
}

// A journal as a stopped process may leave it, or as it may be damaged or
// brought in from elsewhere: recovery plays back a whole journal of these
// files, removes one that holds no unit, and refuses anything else with the
// files untouched and the journal kept.
TEST_F(JournalTest, RecoveryPlaysBackOnlyAWholeJournalOfTheseFiles) {
    const std::string base = dir.file("crashed");
    std::vector<unsigned char> stale;
    {
        std::unique_ptr<oStorage> journaled = storage("crashed", true, true);
        Workload(3).run(*journaled, 150);
        stale = journalOfAUnit(*journaled, 6, 40, journalPath());
    }
    std::vector<std::vector<unsigned char> > before = filesOf(base);
    std::vector<unsigned char> journal;
    {
        std::unique_ptr<oStorage> journaled = storage("crashed", false, true);
        journal = journalOfAUnit(*journaled, 4, 60, journalPath());
    }
    std::vector<std::vector<unsigned char> > after = filesOf(base);
    ASSERT_NE(before, after);
    ASSERT_GT(journal.size(), oJournal::HEADER_SIZE);
    // A database of its own with files of the same names, in another folder.
    std::vector<unsigned char> foreign;
    {
        const std::string other = dir.file("other");
        ASSERT_EQ(0, std::system(("mkdir '" + other + "'").c_str()));
        std::unique_ptr<oStorage> elsewhere = openSmallStepStorage("crashed", other + "/crashed", true);
        elsewhere->openJournal(d_String((other + "/").c_str()));
        Workload(3).run(*elsewhere, 150);
        foreign = journalOfAUnit(*elsewhere, 7, 60, other + "/" + oJournal::FILE_NAME);
    }

    auto writeJournal = [&](const std::vector<unsigned char> &bytes) {
        std::ofstream out(journalPath(), std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    auto restoreFiles = [&](const std::vector<std::vector<unsigned char> > &files) {
        for (std::size_t i = 0; i < SEGMENT_FILES.size(); ++i) {
            std::ofstream out(base + SEGMENT_FILES[i], std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char *>(files[i].data()), static_cast<std::streamsize>(files[i].size()));
        }
    };
    const unsigned long firstRecordEnd =
        oJournal::HEADER_SIZE + oJournal::RECORD_HEADER_SIZE +
        oLittleEndian::get32(reinterpret_cast<const char *>(journal.data()) + oJournal::HEADER_SIZE + 12) + 4;
    std::vector<unsigned char> cleared(journal);
    std::fill(cleared.begin(), cleared.begin() + oJournal::HEADER_SIZE, 0);
    std::vector<unsigned char> torn(journal.begin(), journal.end() - 3);
    std::vector<unsigned char> cutAtARecord(journal.begin(), journal.begin() + firstRecordEnd);
    std::vector<unsigned char> badTail(journal);
    badTail[badTail.size() - 1] ^= 0x5A;  // the last record's checksum
    std::vector<unsigned char> otherSalt(journal);
    otherSalt[12] ^= 1;  // every record was sealed with another salt
    std::vector<unsigned char> badMagic(journal);
    badMagic[0] ^= 1;
    std::vector<unsigned char> longer(journal);
    longer.insert(longer.end(), 40, 0);
    enum Outcome { RESTORES, REMOVED, REFUSED };
    // Each journal is laid over the files a stop at that moment leaves: only
    // a complete journal can have files written after it.
    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
        bool filesWritten;
        Outcome outcome;
    } cases[] = {
        {"complete, files written", journal, true, RESTORES},
        {"complete, files not yet written", journal, false, RESTORES},
        {"header cleared: the commit point passed", cleared, true, REMOVED},
        {"empty", {}, true, REMOVED},
        {"last record torn", torn, false, REFUSED},
        {"cut at a record's end", cutAtARecord, true, REFUSED},
        {"last record's checksum wrong", badTail, true, REFUSED},
        {"sealed with another salt", otherSalt, true, REFUSED},
        {"header damaged", badMagic, true, REFUSED},
        {"bytes past its last record", longer, true, REFUSED},
        {"shorter than its header", std::vector<unsigned char>(journal.begin(), journal.begin() + 10), true, REFUSED},
        {"another database's, files written", foreign, true, REFUSED},
        {"another database's, files not yet written", foreign, false, REFUSED},
        {"an earlier unit's", stale, true, REFUSED},
    };
    for (const Case &c : cases) {
        std::vector<std::vector<unsigned char> > laid = c.filesWritten ? after : before;
        restoreFiles(laid);
        writeJournal(c.bytes);
        Caught caught = catchError([&] { oJournal::recover(d_String((dir.path() + "/").c_str())); });
        if (c.outcome == REFUSED) {
            ASSERT_TRUE(caught.thrown) << c.what;
            EXPECT_EQ(d_Error_FileUnknown, caught.kinds[0]) << c.what;
            EXPECT_NE(std::string::npos, caught.texts[0].find("move the journal away")) << caught.texts[0];
            EXPECT_EQ(laid, filesOf(base)) << c.what << ": a refused journal changes nothing";
            EXPECT_EQ(c.bytes, readFile(journalPath())) << c.what << ": a refused journal is kept";
            continue;
        }
        ASSERT_FALSE(caught.thrown) << c.what << ": " << caught.texts[0];
        EXPECT_EQ(c.outcome == RESTORES ? before : after, filesOf(base)) << c.what;
        EXPECT_NE(0, access(journalPath().c_str(), F_OK)) << c.what << ": the journal stays";
        std::unique_ptr<oStorage> reopened = storage("crashed", false, true);
        EXPECT_EQ("", checkStorage(*reopened, 1)) << c.what;
    }
    unlink(journalPath().c_str());
    EXPECT_FALSE(oJournal::recover(d_String((dir.path() + "/").c_str()))) << "nothing left to recover";
}

// A unit that shrinks a file cuts bytes that held live records before it:
// the journal keeps them, so that a stop after the files were written puts
// the cut tail back, not zeros.
TEST_F(JournalTest, AShrinkingUnitKeepsTheTailItCuts) {
    const std::string base = dir.file("shrunk");
    std::vector<unsigned long> numbers;
    {
        std::unique_ptr<oStorage> journaled = storage("shrunk", true, true);
        for (int i = 0; i < 400; ++i) {
            std::string made(150, static_cast<char>('a' + i % 26));
            d_Binary data(made.data(), made.size());
            unsigned long number = 0;
            journaled->addRecord(0, number, data);
            numbers.push_back(number);
        }
    }
    std::vector<std::vector<unsigned char> > before = filesOf(base);
    std::vector<unsigned char> journal;
    {
        std::unique_ptr<oStorage> journaled = storage("shrunk", false, true);
        journaled->beginChanges();
        for (std::size_t i = numbers.size() - 1; i >= 20; --i) journaled->delRecord(0, numbers[i]);
        journaled->prepareChanges();
        journaled->applyChanges();
        journal = readFile(journalPath());
        journaled->finishChanges();
    }
    ASSERT_LT(readFile(base + ".edd").size(), before[2].size() / 4) << "the unit did not shrink the data file";
    {
        std::ofstream out(journalPath(), std::ios::binary);
        out.write(reinterpret_cast<const char *>(journal.data()), static_cast<std::streamsize>(journal.size()));
    }
    EXPECT_TRUE(oJournal::recover(d_String((dir.path() + "/").c_str())));
    EXPECT_EQ(before, filesOf(base));
}

// Appends `count` new records of 150 bytes each to class 0.
void addRecordsOf150Bytes(oStorage &storage, int count) {
    for (int i = 0; i < count; ++i) {
        std::string made(150, static_cast<char>('a' + i % 26));
        d_Binary data(made.data(), made.size());
        unsigned long number = 0;
        storage.addRecord(0, number, data);
    }
}

// A unit that appends much grows its files on disk ahead of what it needs.
// A process stopped in the middle of it leaves files longer than their
// headers say: recovery cuts them back to the sizes before the unit, and a
// unit that completes leaves each file exactly as long as its header says.
TEST_F(JournalTest, FilesGrownAheadAreCutBackByRecoveryAndByTheCommit) {
    const std::string stopped = dir.file("stopped");
    ASSERT_EQ(0, std::system(("mkdir '" + stopped + "'").c_str()));
    std::vector<std::vector<unsigned char> > before;
    {
        std::unique_ptr<oStorage> journaled = storage("grown", true, true);
        Workload(21).run(*journaled, 40);
        before = filesOf(dir.file("grown"));
        journaled->beginChanges();
        addRecordsOf150Bytes(*journaled, 400);
        // What is on disk now is what a stop here leaves.
        ASSERT_EQ(0,
                  std::system(("cp '" + dir.path() + "'/grown.* '" + journalPath() + "' '" + stopped + "'").c_str()));
        journaled->prepareChanges();
        journaled->applyChanges();
        journaled->finishChanges();
    }
    std::vector<unsigned char> grownData = readFile(stopped + "/grown.edd");
    ASSERT_GT(grownData.size(), before[2].size() + 400 * 150) << "the unit did not grow the data file on disk";

    for (const std::string &ext : SEGMENT_FILES) {
        std::vector<unsigned char> file = readFile(dir.file("grown") + ext);
        ASSERT_GE(file.size(), 16u) << ext;
        EXPECT_EQ(oLittleEndian::get32(reinterpret_cast<const char *>(file.data())) + 16ul, file.size())
            << ext << ": after the commit the file is as long as its header says";
    }

    EXPECT_TRUE(oJournal::recover(d_String((stopped + "/").c_str())));
    EXPECT_EQ(before, filesOf(stopped + "/grown"));
}

// Growing ahead stays within the process's file size limit: passing it would
// end the process (SIGXFSZ) in a commit whose files fit the limit.
TEST_F(JournalTest, GrowingAheadKeepsWithinTheFileSizeLimit) {
    const unsigned long limitBytes = 200 * 1024;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit limit = {limitBytes, limitBytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        std::unique_ptr<oStorage> journaled = storage("limited", true, true);
        journaled->beginChanges();
        addRecordsOf150Bytes(*journaled, 900);
        journaled->prepareChanges();
        journaled->applyChanges();
        journaled->finishChanges();
        _exit(checkStorage(*journaled, 1).empty() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_LE(readFile(dir.file("limited.edd")).size(), limitBytes);
    EXPECT_GT(readFile(dir.file("limited.edd")).size(), limitBytes / 2) << "the unit did not come near the limit";
}

// Full syncing syncs the journal and the files; no syncing syncs nothing and
// still journals.
TEST_F(JournalTest, SyncModeDecidesWhetherAnythingIsSynced) {
    static unsigned long syncs = 0;
    oFaultInjection::setHook([](oFaultInjection::points point) {
        if (point == oFaultInjection::FLUSH || point == oFaultInjection::SYNC) ++syncs;
        return false;
    });
    struct Case {
        oJournal::syncModes mode;
        bool syncsExpected;
    } cases[] = {{oJournal::SYNC_FULL, true}, {oJournal::SYNC_OFF, false}};
    for (const Case &c : cases) {
        oJournal::setSyncMode(c.mode);
        std::unique_ptr<oStorage> journaled = storage(std::string("sync") + std::to_string(c.mode), true, true);
        syncs = 0;
        Workload(5).run(*journaled, 30);
        EXPECT_EQ(c.syncsExpected, syncs > 0) << "mode " << c.mode << ": " << syncs << " syncs";
        EXPECT_EQ("", checkStorage(*journaled, 1));
    }
    oFaultInjection::setHook(nullptr);
}

}  // namespace
