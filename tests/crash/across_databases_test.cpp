// One transaction over two and over three databases, each in a folder of its
// own, stopped at each write-side file operation of its commit, and with
// that operation failing instead. A fresh process then opens the databases,
// in every order, and must find all of them in the state before the commit
// or all of them in the state after it. The databases are built commit by
// commit, one process per commit and database; the commit stopped is the run's
// mix of new, changed and deleted customers, a growing collection and names
// bound and removed, the same in every database.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/oFaultInjection.h"
#include "core/oLittleEndian.h"
#include "crash_support.h"
#include "storage/oJournal.h"

namespace {

const unsigned SEED = 20261214;
const std::size_t COMMIT = 4;  // "a mix that reuses freed numbers"

using crash::emulated;
using crash::Injection;
using crash::injection;
using crash::writeSide;

// What a fresh process found in the databases.
enum Found { ALL_BEFORE = 0, MIXED = 1, ALL_AFTER = 2 };

class AcrossDatabasesTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        expected = crash::models(SEED);
    }

    // The databases live in "work" (the dictionary keeps the paths their
    // segments were created with); saved states are copied back there.
    std::string work() const { return dir.file("work"); }
    std::string folder(std::size_t i) const { return work() + "/d" + std::to_string(i); }
    std::string database(std::size_t i) const { return folder(i) + "/db" + std::to_string(i); }

    void restore(const std::string &saved) {
        std::system(("rm -rf '" + work() + "' && cp -a '" + saved + "' '" + work() + "'").c_str());
    }

    std::string save(const std::string &name) {
        std::string saved = dir.file(name);
        std::system(("rm -rf '" + saved + "' && cp -a '" + work() + "' '" + saved + "'").c_str());
        return saved;
    }

    // `count` databases as the run's commits before COMMIT left them.
    std::string stateBefore(std::size_t count) {
        std::system(("rm -rf '" + work() + "'").c_str());
        for (std::size_t i = 0; i < count; ++i) {
            std::filesystem::create_directories(folder(i));
            EXPECT_EQ(0, inChild([&] {
                          std::string domain = "db" + std::to_string(i);
                          describeBusiness(domain.c_str());
                          d_Database db;
                          db.create(project, database(i).c_str(), 4096, 4096, 1024, 1024);
                          db.close();
                          return 0;
                      }));
            for (std::size_t k = 0; k < COMMIT; ++k) {
                EXPECT_EQ(0, inChild([&] { return commitAcross({i}, k) == 0 ? 0 : 1; }));
            }
        }
        return save("before" + std::to_string(count));
    }

    // Opens the databases listed into `databases` (as many as listed), and
    // hands them out as perform() takes them.
    std::vector<d_Database *> openAll(std::vector<d_Database> &databases, const std::vector<std::size_t> &which) {
        std::vector<d_Database *> open;
        for (std::size_t i = 0; i < which.size(); ++i) {
            databases[i].open(database(which[i]).c_str());
            open.push_back(&databases[i]);
        }
        return open;
    }

    // Commit k over the databases listed, in one transaction: the kind of
    // the error it raised, 0 when it committed. Returns 1 when a database
    // holds other than the state before after a failed commit.
    long commitAcross(const std::vector<std::size_t> &which, std::size_t k, bool armed = false) {
        std::vector<d_Database> databases(which.size());
        std::vector<d_Database *> open = openAll(databases, which);
        crash::Model model = expected[k];
        oFaultInjection::setHook(writeSide);
        injection.seen = 0;
        injection.armed = armed;
        long kind = kindOf([&] { crash::perform(open, model, k, SEED, [](bool) {}); });
        injection.armed = false;
        if (d_Transaction *left = d_Transaction::current()) left->abort();
        if (kind != 0) {
            for (d_Database *db : open) {
                std::string found = crash::differences(*db, expected[k]);
                if (found.empty()) continue;
                std::fprintf(stderr, "in the process whose commit failed: %s\n", found.c_str());
                return 1;
            }
        }
        for (d_Database &db : databases) db.close();
        return kind;
    }

    // Opens the databases in `order` in a fresh process and says what it found.
    Found verify(const std::vector<std::size_t> &order, std::size_t k, const std::string &context) {
        int status = inChild([&] {
            try {
                std::vector<d_Database> databases(order.size());
                for (std::size_t i = 0; i < order.size(); ++i) databases[i].open(database(order[i]).c_str());
                bool before = true, after = true;
                std::string differs;
                for (std::size_t i = 0; i < order.size(); ++i) {
                    if (crash::journalLeftIn(folder(order[i])))
                        differs += "a journal is still there after opening; ";
                    std::string fromBefore = crash::differences(databases[i], expected[k]);
                    std::string fromAfter = crash::differences(databases[i], expected[k + 1]);
                    before = before && fromBefore.empty();
                    after = after && fromAfter.empty();
                    differs += "db" + std::to_string(order[i]) + ": " + (fromBefore.empty() ? "before" : "") +
                               (fromAfter.empty() ? "after" : "") + "; ";
                }
                for (d_Database &db : databases) db.close();
                if (differs.find("journal") == std::string::npos) {
                    if (before) return static_cast<int>(ALL_BEFORE);
                    if (after) return static_cast<int>(ALL_AFTER);
                }
                std::fprintf(stderr, "%s: %s\n", context.c_str(), differs.c_str());
            } catch (d_Error *error) {
                std::fprintf(stderr, "%s: %s\n", context.c_str(), error->what());
                delete error;
            }
            return static_cast<int>(MIXED);
        });
        return static_cast<Found>(status);
    }

    // Every opening order finds the same: all before or all after (either
    // when `expect` is MIXED, else that one). The stopped state is `stopped`.
    Found verifyEveryOrder(std::size_t count, const std::string &stopped, Found expect, const std::string &context) {
        std::vector<std::size_t> order(count);
        std::iota(order.begin(), order.end(), 0);
        Found first = MIXED;
        do {
            restore(stopped);
            std::string in = context + ", opened in the order";
            for (std::size_t i : order) in += " " + std::to_string(i);
            Found found = verify(order, COMMIT, in);
            EXPECT_NE(MIXED, found) << in;
            if (expect != MIXED) {
                EXPECT_EQ(expect, found) << in;
            }
            if (first == MIXED) first = found;
            EXPECT_EQ(first, found) << in << ": another order found otherwise";
        } while (std::next_permutation(order.begin(), order.end()));
        return first;
    }

    static std::vector<std::size_t> all(std::size_t count) {
        std::vector<std::size_t> which(count);
        std::iota(which.begin(), which.end(), 0);
        return which;
    }

    // Every operation natively; fewer under the emulator, which runs each
    // child much slower.
    static unsigned long stride(std::size_t count) { return emulated() ? 2 * count + 1 : 1; }

    std::vector<crash::Model> expected;
};

TEST_F(AcrossDatabasesTest, EveryStopLeavesAllDatabasesBeforeOrAllAfter) {
    for (std::size_t count : {2, 3}) {
        std::string before = stateBefore(count);
        int befores = 0, afters = 0;
        for (unsigned long n = 1;; n += stride(count)) {
            restore(before);
            injection = Injection{n, 0, false, true};
            int status = inChild([&] { return commitAcross(all(count), COMMIT, true) == 0 ? 0 : 1; });
            std::string context = std::to_string(count) + " databases, stop at operation " + std::to_string(n);
            ASSERT_TRUE(status == 77 || status == 0) << context << ": the writer ended with " << status;
            std::string stopped = save("stopped");
            if (status == 0) {
                verifyEveryOrder(count, stopped, ALL_AFTER, context + " (completed)");
                break;
            }
            (verifyEveryOrder(count, stopped, MIXED, context) == ALL_AFTER ? afters : befores) += 1;
        }
        // The stops straddle the one commit point.
        EXPECT_GT(befores, 0) << count << " databases";
        EXPECT_GT(afters, 0) << count << " databases";
    }
}

// A failure before the commit point fails the commit (3400) and leaves every
// database before it, in that process and the next; one after it cannot fail
// the commit, and every database holds it.
TEST_F(AcrossDatabasesTest, EveryFailedOperationFailsAllOrNone) {
    for (std::size_t count : {2, 3}) {
        std::string before = stateBefore(count);
        for (unsigned long n = 1;; n += stride(count)) {
            restore(before);
            injection = Injection{n, 0, false, false};
            std::string context = std::to_string(count) + " databases, failure at operation " + std::to_string(n);
            // 10: committed, nothing failed (past the last operation); 11:
            // committed, the failure came after the commit point.
            int status = inChild([&] {
                long kind = commitAcross(all(count), COMMIT, true);
                if (kind == 0) return injection.seen < injection.target ? 10 : 11;
                if (kind == d_Error_TransactionCommit) return 0;
                std::fprintf(stderr, "%s: error %ld instead of 3400\n", context.c_str(), kind);
                return 1;
            });
            ASSERT_TRUE(status == 0 || status == 10 || status == 11)
                << context << ": the writer ended with " << status;
            std::string stopped = save("stopped");
            verifyEveryOrder(count, stopped, status == 0 ? ALL_BEFORE : ALL_AFTER, context);
            if (status == 10) break;
        }
    }
}

// A checkpoint over two databases whose operation fails before its commit
// point raises, leaves both as before it, and its transaction then commits
// in both: every change is written once. A failure after the commit point
// does not fail the checkpoint.
TEST_F(AcrossDatabasesTest, EveryFailedOperationInACheckpointLeavesItsTransactionToCommit) {
    std::string before = stateBefore(2);
    for (unsigned long n = 1;; n += stride(2)) {
        restore(before);
        std::string context = "2 databases, checkpoint failure at operation " + std::to_string(n);
        int status = inChild([&] {
            std::vector<d_Database> databases(2);
            std::vector<d_Database *> open = openAll(databases, {0, 1});
            crash::Model model = expected[COMMIT];
            oFaultInjection::setHook(writeSide);
            long kind = 0;
            bool failed = false;
            crash::perform(open, model, COMMIT, SEED, [&](bool committing) {
                if (!committing) return;
                injection = Injection{n, 0, true, false};
                kind = kindOf([] { d_Transaction::current()->checkpoint(); });
                failed = injection.seen >= injection.target;
                injection.armed = false;
            });
            for (d_Database *db : open) {
                std::string found = crash::differences(*db, expected[COMMIT + 1]);
                if (found.empty()) continue;
                std::fprintf(stderr, "%s: %s\n", context.c_str(), found.c_str());
                return 1;
            }
            for (d_Database &db : databases) db.close();
            // 0: the checkpoint failed; 11: it completed, the failure came
            // after its commit point; 10: nothing failed.
            if (kind != 0) return 0;
            return failed ? 11 : 10;
        });
        ASSERT_TRUE(status == 0 || status == 10 || status == 11) << context << ": the writer ended with " << status;
        verifyEveryOrder(2, save("stopped"), ALL_AFTER, context);
        if (status == 10) break;
    }
}

// The commit over two databases, killed (SIGKILL) at random moments while it
// runs: both databases before it or both after, in every opening order.
TEST_F(AcrossDatabasesTest, KilledAtRandomMomentsDuringACommitOverTwoDatabases) {
    std::string before = stateBefore(2);
    // Starts the commit in a child that says on the pipe when the commit
    // starts ('c') and when it returned ('d'); `kill` ends it `after` into
    // it. Returns how long the commit lasted when it was not killed.
    auto run = [&](bool kill, std::chrono::microseconds after) {
        std::chrono::microseconds lasted(0);
        int ends[2];
        if (pipe(ends) != 0) return lasted;
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            close(ends[0]);
            std::vector<d_Database> databases(2);
            std::vector<d_Database *> open = openAll(databases, {0, 1});
            crash::Model model = expected[COMMIT];
            crash::perform(open, model, COMMIT, SEED, [&](bool starting) {
                if (write(ends[1], starting ? "c" : "d", 1) != 1) _exit(2);
            });
            _exit(0);
        }
        close(ends[1]);
        char said = 0;
        EXPECT_EQ(1, read(ends[0], &said, 1));
        auto started = std::chrono::steady_clock::now();
        if (kill) {
            std::this_thread::sleep_for(after);
            ::kill(pid, SIGKILL);
        } else {
            EXPECT_EQ(1, read(ends[0], &said, 1));
            lasted =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        close(ends[0]);
        return lasted;
    };
    restore(before);
    std::chrono::microseconds lasts = run(false, std::chrono::microseconds(0));
    std::mt19937 random(SEED);
    int founds[3] = {};
    for (int i = 0; i < (emulated() ? 4 : 12); ++i) {
        restore(before);
        run(true, std::chrono::microseconds(random() % (lasts.count() + 1)));
        std::string context = "kill " + std::to_string(i);
        ++founds[verifyEveryOrder(2, save("stopped"), MIXED, context)];
    }
    std::printf("kills: %d before, %d after\n", founds[ALL_BEFORE], founds[ALL_AFTER]);
}

// The bytes of every file in the folders of the databases, by path.
std::map<std::string, std::string> filesUnder(const std::string &root) {
    std::map<std::string, std::string> all;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
        // The lock file holds no data: only the counter that tells other
        // processes the files changed.
        if (!entry.is_regular_file() || entry.path().filename() == "System.lock") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        all[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

// The super-journal in `folder` that still holds a commit, or "".
std::string pendingSuperJournal(const std::string &folder) {
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("System.super-", 0) != 0) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.size() > 24 && bytes[0] != 0) return entry.path().string();
    }
    return "";
}

// A super-journal that does not hold the commit its member journals name is
// refused at the open of a member: 3100 with 2403 below it, and neither the
// files nor the journals change. Laid over the last stop before the commit
// point, where both databases hold the commit and their journals undo it.
TEST_F(AcrossDatabasesTest, ASuperJournalThatDoesNotHoldTheCommitIsRefusedAndChangesNothing) {
    std::string before = stateBefore(2);
    std::string pending, superName, superBytes;
    for (unsigned long n = 1;; ++n) {
        restore(before);
        injection = Injection{n, 0, false, true};
        if (inChild([&] { return commitAcross(all(2), COMMIT, true) == 0 ? 0 : 1; }) != 77) break;
        std::string found = pendingSuperJournal(folder(0));
        if (found.empty()) continue;
        pending = save("pending");
        superName = found.substr(work().size());
        std::ifstream in(found, std::ios::binary);
        superBytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_FALSE(pending.empty()) << "no stop left a super-journal";
    ASSERT_EQ(ALL_BEFORE, verifyEveryOrder(2, pending, MIXED, "the super-journal as it was left"));
    // The same super-journal naming another database's journal, checksum and all.
    std::string elsewhere = superBytes;
    std::size_t at = elsewhere.find("/d1/System.journal");
    ASSERT_NE(std::string::npos, at);
    elsewhere[at + 2] = '7';
    std::string covered = elsewhere.substr(0, 20) + elsewhere.substr(24);
    oLittleEndian::put32(&elsewhere[20], oJournal::checksum(covered.data(), covered.size()));
    std::string damaged = superBytes;
    damaged[superBytes.size() - 3] ^= 0x01;
    // The databases whose open refuses it: db0's journal is still named by
    // the one naming another journal in place of db1's.
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<std::size_t> refusing;
    } cases[] = {
        {"a byte of a member's path damaged", damaged, {0, 1}},
        {"cut short", superBytes.substr(0, superBytes.size() - 1), {0, 1}},
        {"naming another database's journal", elsewhere, {1}},
    };
    for (const Case &c : cases) {
        for (std::size_t opened : c.refusing) {
            restore(pending);
            {
                std::ofstream out(work() + superName, std::ios::binary | std::ios::trunc);
                out << c.bytes;
            }
            std::map<std::string, std::string> laid = filesUnder(work());
            int status = inChild([&] {
                std::vector<long> chain;
                long kind = kindOf(
                    [&] {
                        d_Database db;
                        db.open(database(opened).c_str());
                    },
                    &chain);
                return kind == d_Error_DatabaseOpenFailed && chain.back() == d_Error_FileUnknown ? 0 : 1;
            });
            std::string context = std::string("a super-journal ") + c.what + ", opening db" + std::to_string(opened);
            EXPECT_EQ(0, status) << context << ": the open was not refused with 3100 and 2403 below it";
            EXPECT_TRUE(laid == filesUnder(work())) << context << ": the refused open changed a file";
        }
    }
}

}  // namespace
