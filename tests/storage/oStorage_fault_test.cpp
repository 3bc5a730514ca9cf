// Makes the Nth allocation or file operation of a storage workload fail, for
// every N that the workload reaches, one point at a time. The failing
// operation must raise the error documented for that failure, and afterwards,
// and again after the files are closed and opened, the storage must pass the
// structural check and read back every record committed before. The record the
// failing operation was changing may read as before or as after.
#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StorageChecker.h"
#include "StorageTestSupport.h"
#include "core/oFaultInjection.h"
#include "core/oMemoryManager.h"
#include "storage/oStorage.h"

namespace {
// The injection plan of the current run: fail call number `failAt` at `target`.
struct Plan {
    // target is the point to fail and failAt the 1-based count of armed calls there that fails;
    // calls counts those calls and fired records that the failure happened.
    oFaultInjection::points target = oFaultInjection::ALLOC;
    unsigned long failAt = 0;
    unsigned long calls = 0;
    bool armed = false;  // only calls made by storage operations count
    bool fired = false;
};
Plan plan;

// Fails only the failAt-th armed call at the target; calls keeps counting past failAt, so at most
// one failure fires per run.
bool injected(oFaultInjection::points point) {
    if (!plan.armed || point != plan.target) return false;
    if (++plan.calls != plan.failAt) return false;
    plan.fired = true;
    return true;
}

// Installs the hook for the test's scope and removes it on exit, so no other test sees injected
// failures.
struct HookInstalled {
    HookInstalled() { oFaultInjection::setHook(injected); }
    ~HookInstalled() { oFaultInjection::setHook(nullptr); }
};

// All bits set: a number not yet known, and the mark of a Change that tracks no record.
const unsigned long NONE = static_cast<unsigned long>(-1);

// What the failing operation was changing, and what it may read as.
struct Change {
    // absentBefore and absentAfter let that side match a record that reads as absent instead of
    // some content.
    unsigned long number = NONE;
    std::string before, after;
    bool absentBefore = false, absentAfter = false;
};

class FaultRun {
public:
    // Starts from freshly created files; the fixed seed fixes the whole sequence of operations, so
    // runs that differ only in failAt replay the same workload.
    explicit FaultRun(unsigned seed) : random(seed) { open(true); }

    // Runs the workload until an operation fails; returns what went wrong
    // with the failure's handling, or the empty string.
    std::string run(int operations, long documentedKind) {
        // The run stops at the first failed operation, whose aftermath step has already checked;
        // if none fails, the final state is verified.
        for (int i = 0; i < operations; ++i) {
            std::string problem = step(documentedKind);
            if (!problem.empty()) return "operation " + std::to_string(i) + " (" + last + "): " + problem;
            if (failed) return "";
        }
        return verify();
    }

private:
    std::string bytes() {
        // One record in four is 300 to 999 bytes and the rest 0 to 119, so empty records, which
        // read as absent, also occur.
        unsigned long len = random() % 4 == 0 ? 300 + random() % 700 : random() % 120;
        std::string made(len, '\0');
        for (char &c : made) c = static_cast<char>('a' + random() % 26);
        return made;
    }

    // Needs a non-empty live map; step calls it only in branches reached when live has records.
    unsigned long anyLive() {
        auto it = live.begin();
        std::advance(it, random() % live.size());
        return it->first;
    }

    template <class Operation>
    bool attempt(Operation operation, long documentedKind, std::string &problem) {
        // Arming only around the operation keeps the harness's own allocations and file calls,
        // such as those made by verify, out of the count.
        Caught caught;
        plan.armed = true;
        caught = catchError(operation);
        plan.armed = false;
        if (!caught.thrown) return true;
        failed = true;
        // Any throw ends the run; it is a problem if nothing was injected or if the chain lacks
        // the kind documented for that point.
        if (!plan.fired) {
            problem = "failed without an injected failure: " + caught.texts[0];
        } else if (std::find(caught.kinds.begin(), caught.kinds.end(), documentedKind) == caught.kinds.end()) {
            problem = "the error does not carry kind " + std::to_string(documentedKind) + ": " + caught.texts[0];
        }
        return false;
    }

    std::string step(long documentedKind) {
        std::string problem;
        // Picks 0–29 add, 30–44 replace (30–34 at the same size), 45–69 delete, 70–79 reserve and
        // confirm, 80–84 reserve and abort, 85–91 read, 92–95 sync and 96–99 reopen; an empty map
        // always adds.
        unsigned pick = random() % 100;
        Change change;
        if (pick < 30 || live.empty()) {
            std::string made = bytes();
            last = "add";
            unsigned long number = NONE;
            // A failed add leaves change untracked, since the number it may have taken is unknown.
            if (attempt(
                    [&] {
                        d_Binary data(made.data(), made.size());
                        storage->addRecord(0, number, data);
                    },
                    documentedKind, problem)) {
                live[number] = made;
                return "";
            }
        } else if (pick < 45) {
            change.number = anyLive();
            change.before = live[change.number];
            change.after = bytes();
            // Padding or cutting the new bytes to the old length with 's' makes this a same-size
            // replacement.
            if (pick < 35) change.after.resize(change.before.size(), 's');
            last = "replace " + std::to_string(change.number);
            if (attempt(
                    [&] {
                        d_Binary data(change.after.data(), change.after.size());
                        storage->setRecord(0, change.number, data);
                    },
                    documentedKind, problem)) {
                live[change.number] = change.after;
                return "";
            }
        } else if (pick < 70) {
            // A failed delete may leave the record as it was or absent.
            change = {anyLive(), "", "", false, true};
            change.before = live[change.number];
            last = "delete " + std::to_string(change.number);
            if (attempt([&] { storage->delRecord(0, change.number); }, documentedKind, problem)) {
                live.erase(change.number);
                return "";
            }
        } else if (pick < 80) {
            std::string made = bytes();
            last = "reserve and confirm";
            unsigned long number = NONE;
            // A failed reservation tracks no record; a failed confirm may leave the reserved
            // number absent or holding the new bytes.
            if (!attempt([&] { storage->reservePos(0, number); }, documentedKind, problem))
                return finish(problem, change);
            change = {number, "", made, true, false};
            last = "confirm " + std::to_string(number);
            if (attempt(
                    [&] {
                        d_Binary data(made.data(), made.size());
                        storage->confirmPos(0, number, data);
                    },
                    documentedKind, problem)) {
                live[number] = made;
                return "";
            }
        } else if (pick < 85) {
            last = "reserve and abort";
            unsigned long number = NONE;
            // The number is aborted within the same attempt, so no record is tracked if either
            // call fails.
            if (attempt(
                    [&] {
                        storage->reservePos(0, number);
                        storage->abortPos(0, number);
                    },
                    documentedKind, problem)) {
                return "";
            }
        } else if (pick < 92) {
            unsigned long number = anyLive();  // a read changes nothing: all must read as before
            last = "read " + std::to_string(number);
            d_Binary data;
            unsigned long size;
            // block starts null and is freed whether or not the read failed.
            char *block = nullptr;
            if (attempt(
                    [&] {
                        storage->getRecord(0, number, data);
                        storage->getRecord(0, number, size, block);
                    },
                    documentedKind, problem)) {
                oMemoryManager::free(block);
                return "";
            }
            oMemoryManager::free(block);
        } else if (pick < 96) {
            last = "sync";
            if (attempt(
                    [&] {
                        storage->getRef(0)->sync();
                        storage->getData(0)->sync();
                    },
                    documentedKind, problem)) {
                return "";
            }
        } else {
            last = "reopen";
            if (attempt([&] { open(false); }, documentedKind, problem)) return "";
        }
        return finish(problem, change);
    }

    // After a failure: the storage as it stands, then as the files reopen.
    std::string finish(const std::string &problem, const Change &change) {
        if (!problem.empty()) return problem;
        // A failed reopen may leave no storage at all, so the files are opened again, unarmed,
        // before the check.
        if (storage == nullptr || last == "reopen") open(false);
        std::string found = verify(change);
        if (!found.empty()) return "after the failure: " + found;
        // Then the files are closed and opened again, to check what reached disk.
        open(false);
        found = verify(change);
        return found.empty() ? "" : "after reopening: " + found;
    }

    std::string read(unsigned long number, bool &present) {
        d_Binary data;
        // Presence comes from getRecord's result; an absent record gives an empty string.
        present = storage->getRecord(0, number, data);
        return std::string(data.data(), data.getLength());
    }

    std::string verify(const Change &change = Change()) {
        // The structural check runs first; then every committed record except the changed one must
        // read exactly, and be present only when non-empty.
        std::string structure = checkStorage(*storage, 1);
        if (!structure.empty()) return structure;
        for (const auto &record : live) {
            if (record.first == change.number) continue;
            bool present;
            if (read(record.first, present) != record.second || present != !record.second.empty()) {
                return "record " + std::to_string(record.first) + " reads wrong";
            }
        }
        if (change.number == NONE) return "";
        bool present;
        std::string now = read(change.number, present);
        bool asBefore = change.absentBefore ? !present : now == change.before;
        bool asAfter = change.absentAfter ? !present : now == change.after;
        if (!asBefore && !asAfter)
            return "record " + std::to_string(change.number) + " reads neither as before nor after";
        return "";
    }

    void open(bool create) {
        // The old storage is destroyed first, closing its files before they are opened again.
        storage.reset();
        storage = openSmallStepStorage("faults", base, create);
    }

    TempDir dir;
    std::string base = dir.file("faults");
    std::mt19937 random;
    std::unique_ptr<oStorage> storage;
    // Committed records by number; only operations that succeeded change it.
    std::map<unsigned long, std::string> live;
    std::string last;
    // Set by any throw, and it ends the run.
    bool failed = false;
};
}  // namespace

TEST(StorageFaults, EveryInjectedFailureIsReportedAndLeavesSoundFiles) {
    HookInstalled hook;
    struct Point {
        oFaultInjection::points point;
        const char *name;
        long documentedKind;
    } points[] = {
        {oFaultInjection::ALLOC, "allocation", d_Error_OutOfMemory},
        {oFaultInjection::RESIZE, "resize", d_Error_FileUnknown},
        {oFaultInjection::MAP, "map", d_Error_FileUnknown},
        {oFaultInjection::UNMAP, "unmap", d_Error_FileUnknown},
        {oFaultInjection::SYNC, "sync", d_Error_FileUnknown},
    };
    const int operations = 60;
    for (const Point &point : points) {
        unsigned long reached = 0;
        // Each n gets a fresh plan and run; the loop ends at the first n the workload never
        // reaches, and the first n that shows a problem stops the test.
        for (unsigned long n = 1;; ++n) {
            plan = Plan();
            plan.target = point.point;
            plan.failAt = n;
            FaultRun run(7);
            std::string problem = run.run(operations, point.documentedKind);
            ASSERT_EQ(problem, "") << point.name << " call " << n << " fails";
            if (!plan.fired) break;  // the workload never reaches call n
            reached = n;
        }
        // A point the workload never calls would pass without testing anything, so at least one
        // call there must have failed.
        EXPECT_GT(reached, 0u) << "the workload never reaches a " << point.name;
    }
}
