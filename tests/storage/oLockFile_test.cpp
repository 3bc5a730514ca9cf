// The locks that let processes read beside one writer, tried between real
// processes: each side is a forked child with its own descriptor, so that
// the kernel decides as it would for two applications.
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "StorageTestSupport.h"
#include "storage/oLockFile.h"

namespace {

long kindOf(const std::function<void()> &operation) {
    try {
        operation();
    } catch (d_Error *error) {
        long kind = error->get_kind();
        delete error;
        return kind;
    }
    return 0;
}

// A child process that runs `body` with its own lock file on `dir`. It says
// when it is ready (after `body`'s first part) and waits to be told to go on
// before the second; its exit status is what the second part returns.
class Peer {
public:
    Peer(const std::string &dir, std::function<void(oLockFile &)> first, std::function<int(oLockFile &)> second,
         unsigned long busyMs = oLockFile::DEFAULT_BUSY_TIMEOUT_MS) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            int status = 0;
            try {
                oLockFile locks;
                locks.setBusyTimeout(busyMs);
                locks.open(d_String(dir.c_str()) + "/", false);
                first(locks);
                char ok = 'r';
                if (::write(up[1], &ok, 1) != 1) ::_exit(90);
                if (::read(down[0], &ok, 1) != 1) ::_exit(91);
                status = second(locks);
            } catch (d_Error *error) {
                status = 80 + static_cast<int>(error->get_kind() % 10);
                delete error;
            }
            ::_exit(status);
        }
        ::close(up[1]);
        ::close(down[0]);
        readyPipe = up[0];
        goPipe = down[1];
    }
    ~Peer() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(readyPipe);
        ::close(goPipe);
    }
    bool ready() {
        char got = 0;
        return ::read(readyPipe, &got, 1) == 1;
    }
    void go() {
        char ok = 'g';
        EXPECT_EQ(1, ::write(goPipe, &ok, 1));
    }
    // The second part's result.
    int finish() {
        go();
        return wait();
    }
    int wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }
    void kill() {
        ::kill(pid, SIGKILL);
        wait();
    }

private:
    pid_t pid;
    int readyPipe;
    int goPipe;
};

class LockFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        locks.setBusyTimeout(200);
        locks.open(dir(), false);
    }
    d_String dir() const { return d_String(temp.path().c_str()) + "/"; }
    TempDir temp;
    oLockFile locks;
};

void nothing(oLockFile &) {}

// Readers of several processes share; a writer waits for them only when
// it changes the files, and past the busy timeout fails with 3109.
TEST_F(LockFileTest, AWriterWaitsForReadersOnlyToChangeTheFiles) {
    Peer reader(
        temp.path(), [](oLockFile &l) { l.hold(); },
        [](oLockFile &l) {
            l.release();
            return 0;
        });
    ASSERT_TRUE(reader.ready());
    EXPECT_TRUE(locks.hold());  // beside the other reader
    EXPECT_EQ(0, kindOf([&] { locks.reserve(); }));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(d_Error_DatabaseLocked, kindOf([&] { locks.lockExclusive(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(0, reader.finish());
    EXPECT_EQ(0, kindOf([&] { locks.lockExclusive(); }));
    locks.endWrite();
    locks.release();
}

// A writer waiting for readers keeps new readers out, so that a stream of
// readers cannot starve it; once it is through, they come in again.
TEST_F(LockFileTest, APendingWriterKeepsNewReadersOut) {
    locks.hold();
    Peer writer(
        temp.path(), [](oLockFile &l) { l.reserve(); },
        [](oLockFile &l) {
            l.lockExclusive();  // waits for the test's reader
            l.endWrite();
            return 0;
        });
    ASSERT_TRUE(writer.ready());
    writer.go();
    // The writer is pending once a new reader of a third process is refused.
    bool refused = false;
    for (int i = 0; i < 200 && !refused; ++i) {
        Peer late(
            temp.path(), nothing, [](oLockFile &l) { return kindOf([&] { l.hold(); }) == 0 ? 0 : 1; }, 20);
        refused = late.ready() && late.finish() == 1;
    }
    EXPECT_TRUE(refused);
    locks.release();
    EXPECT_EQ(0, writer.wait());
    Peer later(
        temp.path(), nothing, [](oLockFile &l) { return l.hold() ? 0 : 1; }, 20);
    ASSERT_TRUE(later.ready());
    EXPECT_EQ(0, later.finish());
}

// One writer at a time: a second one waits its busy timeout, or fails at
// once when the first waits for readers (the second may be one of them).
TEST_F(LockFileTest, OneWriterAtATime) {
    Peer first(
        temp.path(), [](oLockFile &l) { l.reserve(); },
        [](oLockFile &l) {
            l.endWrite();
            return 0;
        });
    ASSERT_TRUE(first.ready());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(d_Error_DatabaseLocked, kindOf([&] { locks.reserve(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_FALSE(locks.held());
    EXPECT_TRUE(locks.writerElsewhere());
    EXPECT_EQ(0, first.finish());
    EXPECT_FALSE(locks.writerElsewhere());

    locks.hold();
    Peer pending(
        temp.path(), [](oLockFile &l) { l.reserve(); },
        [](oLockFile &l) {
            l.setBusyTimeout(5000);
            l.lockExclusive();
            l.endWrite();
            return 0;
        });
    ASSERT_TRUE(pending.ready());
    pending.go();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it is pending by now
    locks.setBusyTimeout(3000);
    start = std::chrono::steady_clock::now();
    long kind = kindOf([&] { locks.reserve(); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(d_Error_DatabaseLocked, kind);
    locks.release();
    EXPECT_EQ(0, pending.wait());
}

// The change counter tells a process that another one changed the files;
// its own changes do not count.
TEST_F(LockFileTest, TheChangeCounterSeesOtherProcessesChanges) {
    EXPECT_TRUE(locks.changedElsewhere());  // never looked before
    EXPECT_FALSE(locks.changedElsewhere());
    locks.reserve();
    locks.lockExclusive();
    locks.endWrite();
    EXPECT_FALSE(locks.changedElsewhere());
    Peer writer(
        temp.path(),
        [](oLockFile &l) {
            l.reserve();
            l.lockExclusive();
            l.endWrite();
        },
        [](oLockFile &) { return 0; });
    ASSERT_TRUE(writer.ready());
    EXPECT_TRUE(locks.changedElsewhere());
    EXPECT_FALSE(locks.changedElsewhere());
    EXPECT_EQ(0, writer.finish());
    // The file holds the magic and the counter, nothing else.
    std::ifstream in(temp.file("System.lock"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(16u, bytes.size());
    EXPECT_EQ("TLVLOCK1", bytes.substr(0, 8));
    EXPECT_EQ(std::string("\x02\0\0\0\0\0\0\0", 8), bytes.substr(8));
}

// A process killed while it holds any lock leaves nothing that stops the
// others; one that wants the database alone is refused while others have it.
TEST_F(LockFileTest, KilledHoldersLeaveNoLockAndOpenAloneIsRefusedBesideOthers) {
    Peer killed(
        temp.path(),
        [](oLockFile &l) {
            l.reserve();
            l.lockExclusive();
        },
        [](oLockFile &) { return 0; });
    ASSERT_TRUE(killed.ready());
    EXPECT_EQ(d_Error_DatabaseLocked, kindOf([&] { locks.hold(); }));
    killed.kill();
    EXPECT_EQ(0, kindOf([&] { locks.hold(); }));
    locks.release();

    oLockFile alone;
    EXPECT_EQ(d_Error_FileLocked, kindOf([&] { alone.open(dir(), true); }));
    locks.close();
    EXPECT_EQ(0, kindOf([&] { alone.open(dir(), true); }));
    EXPECT_EQ(d_Error_FileLocked, kindOf([&] { locks.open(dir(), false); }));
    alone.shareOpen();
    EXPECT_EQ(0, kindOf([&] { locks.open(dir(), false); }));
}

// The locks belong to the lock file's own descriptor: another descriptor of
// the same file, opened and closed in this process, does not drop them.
TEST_F(LockFileTest, ClosingAnotherDescriptorOfTheFileKeepsTheLocks) {
    locks.hold();
    int other = ::open(temp.file("System.lock").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ::close(other);
    Peer writer(
        temp.path(), [](oLockFile &l) { l.reserve(); },
        [](oLockFile &l) { return kindOf([&] { l.lockExclusive(); }) == d_Error_DatabaseLocked ? 0 : 1; }, 50);
    ASSERT_TRUE(writer.ready());
    EXPECT_EQ(0, writer.finish());
    locks.release();
}

}  // namespace

namespace {
// A database at rest holds only its own files: the last holder to close
// removes the lock file, one closing beside another holder leaves it, and a
// holder that opened it just before the removal opens the new one.
TEST_F(LockFileTest, TheLastCloseRemovesTheFile) {
    std::string file = temp.file("System.lock");
    oLockFile other;
    other.open(dir(), false);
    other.close();
    EXPECT_EQ(0, ::access(file.c_str(), F_OK)) << "removed while another holder had it open";
    int early = ::open(file.c_str(), O_RDWR);  // as an opener that has not locked yet
    locks.close();
    EXPECT_NE(0, ::access(file.c_str(), F_OK)) << "left behind by the last holder";
    ::close(early);
    other.open(dir(), false);
    EXPECT_EQ(0, ::access(file.c_str(), F_OK));
    other.close();
}

// A process closing holds OPEN exclusively for a moment to see whether it is
// the last; a process opening then waits that out instead of failing as if
// the database were opened exclusively.
TEST_F(LockFileTest, AnOpenWaitsOutAProcessClosing) {
    locks.close();
    int up[2];
    ASSERT_EQ(0, ::pipe(up));
    const d_String folder = dir();
    pid_t closer = ::fork();
    if (closer == 0) {
        oLockFile alone;
        alone.open(folder, true);  // OPEN exclusive, as a closer takes it
        char ok = 'r';
        if (::write(up[1], &ok, 1) != 1) ::_exit(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        alone.close();
        ::_exit(0);
    }
    char got = 0;
    ASSERT_EQ(1, ::read(up[0], &got, 1));
    oLockFile opener;
    EXPECT_EQ(0, kindOf([&] { opener.open(folder, false); }));
    int status = 0;
    ::waitpid(closer, &status, 0);
    EXPECT_EQ(0, status);
    ::close(up[0]);
    ::close(up[1]);
}
}  // namespace
