// Stops a process in the middle of a commit, every way it can be stopped, and
// checks what the next process finds. The run of commits is seeded and its
// content known (crash_support.h); the database is built commit by commit,
// each in a process of its own, as applications build theirs. For each commit
// of the run, a copy of the database as the commits before it left it is
// handed to a child process,
// which is ended (_exit, no clean-up) at its Nth write-side file operation
// of that commit: every ftruncate, mmap and mremap, msync, write and sync, N =
// 1, 2, 3, ... until the commit completes. A fresh process then opens the
// copy and must find every segment sound and exactly the state before the
// commit, or after it when the stop came after its commit point. The same
// sweep with the operation failing instead checks that the failed commit
// leaves the state before it, in the process that saw it fail and after
// reopening. A commit that needs more room than a file size limit or a small
// file system allows fails the same way. Last, a writer of large commits is
// killed at random moments.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <thread>

#include "core/oFaultInjection.h"
#include "core/oLittleEndian.h"
#include "crash_support.h"

namespace {

const unsigned SEED = 20261213;

using crash::emulated;
using crash::Injection;
using crash::injection;
using crash::writeSide;

class CrashTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        expected = crash::models(SEED);
    }

    // The database always lives in the folder "work": the dictionary keeps
    // the paths its segments were created with. Saved states are copied
    // back there before each run.
    std::string work() const { return dir.file("work"); }

    std::string restore(const std::string &saved) {
        std::system(("rm -rf '" + work() + "' && cp -a '" + saved + "' '" + work() + "'").c_str());
        return work();
    }

    std::string save(const std::string &name) {
        std::string saved = dir.file(name);
        std::system(("rm -rf '" + saved + "' && cp -a '" + work() + "' '" + saved + "'").c_str());
        return saved;
    }

    // The database folder as commits 0..k-1 left it, made once per k in a child.
    std::string stateBefore(std::size_t k) {
        if (k == 0) {
            std::system(("rm -rf '" + work() + "' && mkdir -p '" + work() + "'").c_str());
            EXPECT_EQ(0, inChild([&] {
                          describeBusiness("crash");
                          d_Database db;
                          db.create(project, (work() + "/crash").c_str(), 4096, 4096, 1024, 1024);
                          db.close();
                          return 0;
                      }));
            return save("before0");
        }
        restore(stateBefore(k - 1));
        EXPECT_EQ(0, inChild([&] { return commitIn(work(), k - 1, false) ? 0 : 1; }));
        return save("before" + std::to_string(k));
    }

    // Commit k on the database in `folder`, armed for the injection when
    // asked; `committing` runs just before the commit.
    template <class Committing>
    bool commitIn(const std::string &folder, std::size_t k, bool armed, Committing committing) {
        try {
            d_Database db;
            db.open((folder + "/crash").c_str());
            crash::Model model = expected[k];
            oFaultInjection::setHook(writeSide);
            injection.seen = 0;
            injection.armed = armed;
            crash::perform(db, model, k, SEED, committing);
            injection.armed = false;
            db.close();
            return true;
        } catch (d_Error *error) {
            injection.armed = false;
            std::fprintf(stderr, "commit %zu: %s\n", k, error->what());
            delete error;
            return false;
        }
    }

    bool commitIn(const std::string &folder, std::size_t k, bool armed) {
        return commitIn(folder, k, armed, [](bool) {});
    }

    // Opens the database in a fresh child; 0 when it holds the state after
    // commit k-1 (`before`) or k (`after`) as allowed, 1 otherwise.
    int verifyIn(const std::string &folder, std::size_t k, bool afterAllowed, const std::string &context) {
        return inChild([&] {
            try {
                d_Database db;
                db.open((folder + "/crash").c_str());
                if (crash::journalLeftIn(folder)) {
                    std::fprintf(stderr, "%s: the journal is still there after opening\n", context.c_str());
                    return 1;
                }
                std::string before = crash::differences(db, expected[k]);
                std::string after = afterAllowed ? crash::differences(db, expected[k + 1]) : "-";
                db.close();
                if (std::getenv("TALVOR_CRASH_VERBOSE") != nullptr) {
                    std::fprintf(stderr, "%s: %s\n", context.c_str(),
                                 before.empty()  ? "before"
                                 : after.empty() ? "after"
                                                 : "neither");
                }
                if (before.empty() || after.empty()) return 0;
                std::fprintf(stderr, "%s: not the state before (%s) nor after (%s)\n", context.c_str(),
                             before.c_str(), after.c_str());
            } catch (d_Error *error) {
                std::fprintf(stderr, "%s: %s\n", context.c_str(), error->what());
                delete error;
            }
            return 1;
        });
    }

    // Commit k on the database in `folder`, in this process: 0 when it
    // committed; 20 when it failed with 3400, its chain naming `reason`, and
    // left the state before it here; 1 otherwise.
    int commitOrFailCleanly(const std::string &folder, std::size_t k, const char *reason,
                            const std::string &context) {
        d_Database db;
        db.open((folder + "/crash").c_str());
        crash::Model model = expected[k];
        long kind = 0;
        std::string chain;
        try {
            crash::perform(db, model, k, SEED);
        } catch (d_Error *caught) {
            d_Error::Owned error(caught);
            kind = error->get_kind();
            for (const d_Error *link = caught; link != nullptr; link = link->get_detail()) chain += link->what();
        }
        d_Transaction *left = d_Transaction::current();
        if (left != nullptr) left->abort();
        if (kind == 0) {
            db.close();
            return 0;
        }
        if (kind != d_Error_TransactionCommit || chain.find(reason) == std::string::npos) {
            std::fprintf(stderr, "%s: error %ld, not 3400 for \"%s\": %s\n", context.c_str(), kind, reason,
                         chain.c_str());
            return 1;
        }
        if (std::getenv("TALVOR_CRASH_VERBOSE") != nullptr)
            std::fprintf(stderr, "%s: the commit failed: %s\n", context.c_str(), chain.c_str());
        std::string found = crash::differences(db, expected[k]);
        if (!found.empty()) std::fprintf(stderr, "%s: in the failing process: %s\n", context.c_str(), found.c_str());
        db.close();
        return found.empty() ? 20 : 1;
    }

    // After commitOrFailCleanly's `status`: a fresh process finds the state
    // the commit left, or the one before it when it failed.
    void expectStateAfter(int status, const std::string &folder, std::size_t k, const std::string &context) {
        ASSERT_TRUE(status == 0 || status == 20) << context << ": the writer ended with " << status;
        EXPECT_EQ(0, verifyIn(folder, status == 0 ? k + 1 : k, false, context)) << context;
    }

    // The stop points tried for each commit: all of them natively, every
    // third under the emulator, which runs each child much slower.
    static unsigned long stride() { return emulated() ? 3 : 1; }

    std::string journalBeforeCommitPoint(const std::string &before, std::size_t k);

    std::vector<crash::Model> expected;
};

TEST_F(CrashTest, EveryStopInEveryCommitLeavesTheStateBeforeOrAfterIt) {
    unsigned long stops = 0;
    for (std::size_t k = 0; k < crash::SWEPT; ++k) {
        std::string before = stateBefore(k);
        for (unsigned long n = 1;; n += stride()) {
            std::string copy = restore(before);
            injection.target = n;
            injection.exits = true;
            int status = inChild([&] { return commitIn(copy, k, true) ? 0 : 1; });
            std::string context = std::string(crash::shapes()[k].what) + ", stop at operation " + std::to_string(n);
            ASSERT_TRUE(status == 77 || status == 0) << context << ": the writer ended with " << status;
            if (status == 0) {
                // Past the last operation: the commit completed.
                EXPECT_EQ(0, verifyIn(copy, k + 1, false, context + " (completed)"));
                break;
            }
            ++stops;
            // A stop after the commit point (the journal removed) keeps the commit.
            EXPECT_EQ(0, verifyIn(copy, k, true, context)) << context;
        }
    }
    std::printf("stops tried: %lu\n", stops);
}

// The failing operation makes the commit fail: the writer sees 3400, the
// files are as before the commit both in that process and in the next.
TEST_F(CrashTest, EveryFailedOperationInEveryCommitLeavesTheStateBeforeIt) {
    for (std::size_t k = 0; k < crash::SWEPT; ++k) {
        std::string before = stateBefore(k);
        for (unsigned long n = 1;; n += stride()) {
            std::string copy = restore(before);
            std::string context =
                std::string(crash::shapes()[k].what) + ", failure at operation " + std::to_string(n);
            int status = inChild([&] {
                d_Database db;
                db.open((copy + "/crash").c_str());
                crash::Model model = expected[k];
                oFaultInjection::setHook(writeSide);
                injection = Injection{n, 0, true, false};
                std::vector<long> chain;
                long kind = kindOf([&] { crash::perform(db, model, k, SEED); }, &chain);
                injection.armed = false;
                d_Transaction *left = d_Transaction::current();
                if (left != nullptr) left->abort();
                if (kind == 0) return 10;  // nothing failed: past the last operation
                if (kind != d_Error_TransactionCommit) {
                    std::fprintf(stderr, "%s: error %ld instead of 3400\n", context.c_str(), kind);
                    return 1;
                }
                std::string found = crash::differences(db, expected[k]);
                if (!found.empty())
                    std::fprintf(stderr, "%s: in the failing process: %s\n", context.c_str(), found.c_str());
                db.close();
                return found.empty() ? 0 : 1;
            });
            if (status == 10) {
                EXPECT_EQ(0, verifyIn(copy, k + 1, false, context + " (completed)"));
                break;
            }
            ASSERT_EQ(0, status) << context;
            EXPECT_EQ(0, verifyIn(copy, k, false, context)) << context;
        }
    }
}

// A checkpoint whose operation fails raises and leaves the files, and its
// transaction, as before it: the same transaction then commits, and every
// change is written exactly once, each reference reaching its own object.
// A failure past the checkpoint's last operation fails nothing.
TEST_F(CrashTest, EveryFailedOperationInACheckpointLeavesItsTransactionToCommit) {
    for (std::size_t k = 0; k < crash::SWEPT; ++k) {
        std::string before = stateBefore(k);
        for (unsigned long n = 1;; n += stride()) {
            std::string copy = restore(before);
            std::string context =
                std::string(crash::shapes()[k].what) + ", checkpoint failure at operation " + std::to_string(n);
            int status = inChild([&] {
                d_Database db;
                db.open((copy + "/crash").c_str());
                crash::Model model = expected[k];
                oFaultInjection::setHook(writeSide);
                long kind = 0;
                crash::perform(db, model, k, SEED, [&](bool committing) {
                    if (!committing) return;
                    injection = Injection{n, 0, true, false};
                    kind = kindOf([] { d_Transaction::current()->checkpoint(); });
                    injection.armed = false;
                });
                std::string found = crash::differences(db, expected[k + 1]);
                if (!found.empty()) std::fprintf(stderr, "%s: %s\n", context.c_str(), found.c_str());
                db.close();
                if (!found.empty()) return 1;
                return kind == 0 ? 10 : 0;
            });
            ASSERT_TRUE(status == 0 || status == 10) << context << ": the writer ended with " << status;
            EXPECT_EQ(0, verifyIn(copy, k + 1, false, context)) << context;
            if (status == 10) break;
        }
    }
}

// The sum and the largest of the sizes of the files in `folder`.
std::pair<unsigned long, unsigned long> fileSizes(const std::string &folder) {
    unsigned long total = 0, largest = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        unsigned long size = static_cast<unsigned long>(entry.file_size());
        total += size;
        largest = std::max(largest, size);
    }
    return {total, largest};
}

// The commit that grows the files by many steps, under file size limits from
// none to spare up to more than it needs: each limit either lets it complete
// or fails it; it never ends the process (SIGXFSZ).
TEST_F(CrashTest, AFileSizeLimitFailsTheCommitInsteadOfEndingTheProcess) {
    const std::size_t k = 5;
    std::string before = stateBefore(k);
    unsigned long largest = fileSizes(before).second;
    int failed = 0;
    for (unsigned long spare : {0ul, 4096ul, 32768ul, 131072ul, 4ul << 20}) {
        std::string copy = restore(before);
        std::string context = "file size limit " + std::to_string(largest + spare);
        int status = inChild([&] {
            struct rlimit limit = {largest + spare, largest + spare};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
            return commitOrFailCleanly(copy, k, std::strerror(EFBIG), context);
        });
        expectStateAfter(status, copy, k, context);
        if (status == 20) ++failed;
    }
    EXPECT_GT(failed, 0) << "no limit was small enough to fail the commit";
}

// The same commit on a file system with little room left: it fails (or
// completes) and never ends the process (SIGBUS on a page the file system
// could not back). Needs a tmpfs of its own, which only a privileged test
// can mount.
TEST_F(CrashTest, AFullFileSystemFailsTheCommitInsteadOfEndingTheProcess) {
    const std::size_t k = 5;
    std::string before = stateBefore(k);
    const unsigned long page = 4096;
    unsigned long used = 0;
    for (const auto &entry : std::filesystem::directory_iterator(before))
        used += (static_cast<unsigned long>(entry.file_size()) + page - 1) / page * page;
    int failed = 0;
    for (unsigned long spare : {16ul << 10, 64ul << 10, 256ul << 10, 8ul << 20}) {
        std::system(("rm -rf '" + work() + "' && mkdir '" + work() + "'").c_str());
        std::string options = "size=" + std::to_string((used + spare) / 1024) + "k";
        if (mount("tmpfs", work().c_str(), "tmpfs", 0, options.c_str()) != 0) {
            GTEST_SKIP() << "no small file system to fill: mounting a tmpfs failed (" << std::strerror(errno) << ")";
        }
        std::system(("cp -a '" + before + "'/. '" + work() + "'").c_str());
        std::string context = "file system with " + std::to_string(spare) + " bytes to spare";
        int status = inChild([&] { return commitOrFailCleanly(work(), k, std::strerror(ENOSPC), context); });
        expectStateAfter(status, work(), k, context);
        if (status == 20) ++failed;
        umount2(work().c_str(), MNT_DETACH);
    }
    EXPECT_GT(failed, 0) << "no file system was small enough to fail the commit";
}

// The bytes of every file in `folder`, by name.
std::map<std::string, std::string> filesIn(const std::string &folder) {
    std::map<std::string, std::string> all;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        // The lock file holds no data: only the counter that tells other
        // processes the files changed.
        if (entry.path().filename() == "System.lock") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        all[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

// The journal a stop just before commit k's commit point leaves: complete,
// with the files written. Found as the last stop that leaves a journal.
std::string CrashTest::journalBeforeCommitPoint(const std::string &before, std::size_t k) {
    std::string journal;
    for (unsigned long n = 1;; ++n) {
        std::string copy = restore(before);
        injection.target = n;
        injection.exits = true;
        if (inChild([&] { return commitIn(copy, k, true) ? 0 : 1; }) != 77) break;
        std::map<std::string, std::string> files = filesIn(copy);
        auto found = files.find("System.journal");
        if (found != files.end() && found->second.size() > 24 && found->second[0] != 0) journal = found->second;
    }
    return journal;
}

// Journals that do not belong where they lie: the open is refused, the files
// and the journal stay as they were, and the error says what to do.
TEST_F(CrashTest, DamagedCutAndStaleJournalsAreRefusedAndChangeNothing) {
    const std::size_t k = 4;
    std::string earlier = journalBeforeCommitPoint(stateBefore(k - 1), k - 1);
    std::string before = stateBefore(k);
    std::string complete = journalBeforeCommitPoint(before, k);
    ASSERT_FALSE(earlier.empty());
    ASSERT_FALSE(complete.empty());
    // The stop left the files written: lay the journals over that.
    std::string written = restore(before);
    ASSERT_EQ(0, inChild([&] { return commitIn(written, k, false) ? 0 : 1; }));
    std::string after = save("after");
    // The journal without its last record, cut exactly at a record's end.
    std::size_t lastRecord = 24;
    for (std::size_t at = 24; at + 16 <= complete.size();) {
        lastRecord = at;
        at += 16 + oLittleEndian::get32(complete.data() + at + 12) + 4;
    }
    std::string damagedHeader = complete;
    damagedHeader[3] ^= 0x20;
    std::string damagedRecord = complete;
    damagedRecord[complete.size() / 2] ^= 0x01;
    struct Case {
        const char *what;
        std::string journal;
    } cases[] = {
        {"cut at a record's end", complete.substr(0, lastRecord)},
        {"its header damaged", damagedHeader},
        {"a byte of a record damaged", damagedRecord},
        {"an earlier commit's", earlier},
    };
    for (const Case &c : cases) {
        std::string copy = restore(after);
        {
            std::ofstream out(copy + "/System.journal", std::ios::binary);
            out << c.journal;
        }
        std::map<std::string, std::string> laid = filesIn(copy);
        std::string context = std::string("a journal ") + c.what;
        int status = inChild([&] {
            std::vector<long> chain;
            long kind = kindOf(
                [&] {
                    d_Database db;
                    db.open((copy + "/crash").c_str());
                },
                &chain);
            return kind == d_Error_DatabaseOpenFailed && chain.back() == d_Error_FileUnknown ? 0 : 1;
        });
        EXPECT_EQ(0, status) << context << ": the open was not refused with 3100 and 2403 below it";
        EXPECT_TRUE(laid == filesIn(copy)) << context << ": the refused open changed the files or the journal";
    }
}

// A writer of large commits, killed at random moments while one runs.
class KilledWriter {
public:
    // Starts the writer of commits k and k + 1 in a child, which says on a
    // pipe when each commit starts ('c') and returns ('d').
    template <class Commit>
    explicit KilledWriter(Commit commit) {
        int ends[2];
        if (pipe(ends) != 0) throw std::runtime_error("pipe");
        std::fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            close(ends[0]);
            _exit(commit([&](bool starting) {
                if (write(ends[1], starting ? "c" : "d", 1) != 1) _exit(2);
            })
                      ? 0
                      : 1);
        }
        close(ends[1]);
        from = ends[0];
    }
    ~KilledWriter() {
        close(from);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    char next() {
        char said = 0;
        return read(from, &said, 1) == 1 ? said : 0;
    }

private:
    pid_t pid;
    int from;
};

TEST_F(CrashTest, KilledAtRandomMomentsDuringLargeCommits) {
    std::size_t big = crash::SWEPT;  // the large commit; the large deletion follows it
    std::string before = stateBefore(big);
    auto commits = [&](auto say) {
        return commitIn(work(), big, false, say) && commitIn(work(), big + 1, false, say);
    };
    // How long the large commit takes, from the writer's own report.
    std::chrono::microseconds lasts(0);
    {
        restore(before);
        KilledWriter writer(commits);
        ASSERT_EQ('c', writer.next());
        auto started = std::chrono::steady_clock::now();
        ASSERT_EQ('d', writer.next());
        lasts = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    }
    std::mt19937 random(SEED);
    int kills = emulated() ? 3 : 8;
    for (int i = 0; i < kills; ++i) {
        restore(before);
        {
            KilledWriter writer(commits);
            // The first or the second commit, some moment into it.
            for (int skip = static_cast<int>(random() % 2); skip > 0; --skip) {
                ASSERT_EQ('c', writer.next());
                ASSERT_EQ('d', writer.next());
            }
            ASSERT_EQ('c', writer.next());
            std::this_thread::sleep_for(std::chrono::microseconds(random() % (lasts.count() + 1)));
        }
        std::string context = "kill " + std::to_string(i);
        // Before the large commit, after it, or after the deletion that follows.
        int verdict = inChild([&] {
            d_Database db;
            db.open((work() + "/crash").c_str());
            std::string found;
            for (std::size_t state = big; state <= big + 2; ++state) {
                std::string differs = crash::differences(db, expected[state]);
                if (differs.empty()) {
                    std::fprintf(stderr, "%s: the state after %zu commits\n", context.c_str(), state);
                    return 0;
                }
                found += differs + " | ";
            }
            std::fprintf(stderr, "%s: %s\n", context.c_str(), found.c_str());
            return 1;
        });
        EXPECT_EQ(0, verdict) << context;
    }
}

}  // namespace
