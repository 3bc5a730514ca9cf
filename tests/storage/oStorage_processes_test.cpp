// Storages of several processes on one set of files: a reader sees the
// other process's commits at its next hold, and never the torn files of a
// writer that stopped while it wrote them in place.
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StorageTestSupport.h"
#include "core/oFaultInjection.h"

namespace {

const char *const NAME = "db";

// A storage on the files of `dir` as a database opens them: locked, journaled.
std::unique_ptr<oStorage> openLocked(const std::string &dir, bool create) {
    std::unique_ptr<oStorage> storage(new oStorage());
    storage->open(NAME, nullptr);
    d_String folder = d_String(dir.c_str()) + "/";
    storage->setBusyTimeout(2000);
    storage->lockFiles(folder, true);
    storage->openJournal(folder);
    addSmallStepSegments(*storage, dir + "/" + NAME, create);
    return storage;
}

std::string recordText(oStorage &storage, unsigned long number) {
    d_Binary bytes;
    if (!storage.getRecord(0, number, bytes)) return "<none>";
    return std::string(bytes.data(), bytes.getLength());
}

d_Binary bytesOf(const std::string &text) { return d_Binary(text.data(), text.size()); }

// Stops the process at the second write of a file once armed: the first
// changed file is written in place, the next is not.
int writesLeft = -1;
bool stopAtSecondWrite(oFaultInjection::points point) {
    if (point == oFaultInjection::WRITE && writesLeft >= 0 && writesLeft-- == 0) ::_exit(0);
    return false;
}

int inChild(const std::function<int()> &body) {
    pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

class StorageProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        std::unique_ptr<oStorage> made = openLocked(temp.path(), true);
        d_Binary first = bytesOf("first");
        made->addRecord(0, number, first);
    }
    TempDir temp;
    unsigned long number = 0;
};

// A record another process grows (so that both segments change and grow)
// is read at its new size at the next hold, not through the old mapping.
TEST_F(StorageProcesses, AHoldAfterAnotherProcessCommitsReadsTheNewFiles) {
    std::unique_ptr<oStorage> reader = openLocked(temp.path(), false);
    EXPECT_FALSE(reader->holdForReading());  // nothing changed since the open
    EXPECT_EQ("first", recordText(*reader, number));
    reader->releaseReading();

    std::string grown(3000, 'g');
    ASSERT_EQ(0, inChild([&] {
                  std::unique_ptr<oStorage> writer = openLocked(temp.path(), false);
                  d_Binary bytes = bytesOf(grown);
                  writer->setRecord(0, number, bytes);
                  for (int i = 0; i < 20; ++i) {
                      unsigned long more;
                      writer->addRecord(0, more, bytes);
                  }
                  return 0;
              }));
    ASSERT_TRUE(reader->holdForReading());
    EXPECT_EQ(grown, recordText(*reader, number));
    unsigned long count = 0;
    reader->countRecords(0, count);
    EXPECT_EQ(21u, count);
    reader->releaseReading();
}

// A writer stopped half way through writing its commit into the files
// leaves its journal; the next process to hold the files for reading plays
// it back before reading, and reads the state before that commit.
TEST_F(StorageProcesses, AReaderPlaysBackTheJournalOfAWriterStoppedMidWrite) {
    std::unique_ptr<oStorage> reader = openLocked(temp.path(), false);
    ASSERT_EQ(0, inChild([&] {
                  std::unique_ptr<oStorage> writer = openLocked(temp.path(), false);
                  oFaultInjection::setHook(stopAtSecondWrite);
                  writer->beginChanges();
                  d_Binary bytes = bytesOf(std::string(5000, 'x'));
                  writer->setRecord(0, number, bytes);
                  unsigned long more;
                  writer->addRecord(0, more, bytes);
                  writer->prepareChanges();
                  writesLeft = 1;
                  writer->applyChanges();
                  return 1;  // not reached: the process stops in apply
              }));
    struct stat info;
    ASSERT_EQ(0, ::stat(temp.file("System.journal").c_str(), &info)) << "the stopped writer left no journal";
    ASSERT_TRUE(reader->holdForReading());
    EXPECT_NE(0, ::stat(temp.file("System.journal").c_str(), &info));
    EXPECT_EQ("first", recordText(*reader, number));
    unsigned long count = 0;
    reader->countRecords(0, count);
    EXPECT_EQ(1u, count);
    reader->releaseReading();
}

// A journal whose writer is alive (it holds the write lock) is its own: a
// reader leaves it alone and reads the files, which that writer has not
// changed yet.
TEST_F(StorageProcesses, AReaderLeavesTheJournalOfALiveWriter) {
    int ready[2], go[2];
    ASSERT_EQ(0, ::pipe(ready));
    ASSERT_EQ(0, ::pipe(go));
    pid_t writerPid = ::fork();
    if (writerPid == 0) {
        std::unique_ptr<oStorage> writer = openLocked(temp.path(), false);
        writer->beginChanges();
        d_Binary bytes = bytesOf("second");
        writer->setRecord(0, number, bytes);
        writer->prepareChanges();
        char c = 'r';
        if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(2);
        writer->applyChanges();
        writer->finishChanges();
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(1, ::read(ready[0], &c, 1));
    std::unique_ptr<oStorage> reader = openLocked(temp.path(), false);
    reader->holdForReading();
    struct stat info;
    EXPECT_EQ(0, ::stat(temp.file("System.journal").c_str(), &info));
    EXPECT_EQ("first", recordText(*reader, number));
    reader->releaseReading();
    ASSERT_EQ(1, ::write(go[1], &c, 1));
    int status = 0;
    ::waitpid(writerPid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(reader->holdForReading());
    EXPECT_EQ("second", recordText(*reader, number));
    reader->releaseReading();
}

// A storage opened read-only refuses every change, and its files keep their bytes.
TEST_F(StorageProcesses, AReadOnlyStorageRefusesChanges) {
    std::unique_ptr<oStorage> reader = openLocked(temp.path(), false);
    reader->setReadOnly(true);
    d_Binary bytes = bytesOf("changed");
    unsigned long more;
    const std::function<void()> changes[] = {
        [&] { reader->setRecord(0, number, bytes); },
        [&] { reader->addRecord(0, more, bytes); },
        [&] { reader->delRecord(0, number); },
        [&] { reader->beginChanges(); },
    };
    for (const auto &change : changes) {
        long kind = 0;
        try {
            change();
        } catch (d_Error *error) {
            kind = error->get_kind();
            delete error;
        }
        EXPECT_EQ(d_Error_DatabaseReadOnly, kind);
    }
    EXPECT_EQ("first", recordText(*reader, number));
}

}  // namespace

namespace {

// The journal stays, empty, between units while any process has the
// database open, and a unit whose file another process removed (after
// playing back what a stopped process left in it) journals into a new one
// at the path; the last process to close takes it away.
TEST_F(StorageProcesses, TheEmptyJournalIsKeptBetweenUnitsAndGoesWithTheLastClose) {
    const std::string journal = temp.file("System.journal");
    auto sizeOfJournal = [&journal]() -> long {
        struct stat info;
        return ::stat(journal.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
    };
    EXPECT_EQ(-1, sizeOfJournal()) << "left behind by the last close";
    std::unique_ptr<oStorage> writer = openLocked(temp.path(), false);
    d_Binary second = bytesOf("second");
    writer->setRecord(0, number, second);
    EXPECT_EQ(0, sizeOfJournal()) << "not kept, empty, after a unit";

    ASSERT_EQ(0, inChild([&] {
                  std::unique_ptr<oStorage> other = openLocked(temp.path(), false);
                  d_Binary third = bytesOf("third");
                  other->setRecord(0, number, third);
                  return 0;
              }));
    EXPECT_EQ(0, sizeOfJournal()) << "removed while another process had the database open";

    ASSERT_EQ(0, ::unlink(journal.c_str()));
    writer->beginChanges();
    d_Binary fourth = bytesOf("fourth");
    writer->setRecord(0, number, fourth);
    writer->prepareChanges();
    EXPECT_GT(sizeOfJournal(), static_cast<long>(oJournal::HEADER_SIZE)) << "the unit is not journaled at the path";
    writer->applyChanges();
    writer->finishChanges();
    writer.reset();
    EXPECT_EQ(-1, sizeOfJournal()) << "left behind by the last close";
    EXPECT_EQ("fourth", recordText(*openLocked(temp.path(), false), number));
}

}  // namespace
