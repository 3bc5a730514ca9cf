// Runs the same record workload through a Talvor storage and through SQLite
// and prints the rate of each side and their ratio per operation:
//   add, read by number, same-size replace, other-size replace, delete in
//   random order.
// SQLite gets its fast settings: a rowid table with a BLOB column, WAL
// journal, synchronous=NORMAL, each phase in one transaction, prepared
// statements. The storage runs without explicit sync, as SQLite's commits in
// that mode do not wait for the disk either.
//
// Usage: storage_vs_sqlite [records [step]]
//   records  how many records (default 100000)
//   step     segment step in bytes for both segment kinds; 0 or absent runs the
//            default steps (data 5120, reference 10000) and then 1 MiB steps
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/d_Error.h"
#include "storage/oStorage.h"

namespace {
// The other-size replacements are 120 bytes, so that phase changes every record's length on both
// sides.
const unsigned long RECORD_SIZE = 100;
const unsigned long OTHER_SIZE = 120;

struct Steps {
    unsigned long data, ref;
    const char *name;
};

struct Workload {
    std::vector<std::string> records;  // generated once, the same for both sides
    std::vector<std::string> same;     // replacements of equal size
    std::vector<std::string> other;    // replacements of another size
    std::vector<unsigned long> order;  // a random order of record indices

    explicit Workload(unsigned long count) {
        // With a fixed seed, a given count always yields the same bytes. The shuffle draws from
        // the same generator after them, so the order depends on count as well.
        std::mt19937 random(42);
        auto bytes = [&](unsigned long len) {
            std::string made(len, '\0');
            for (char &c : made) c = static_cast<char>(random());
            return made;
        };
        for (unsigned long i = 0; i < count; ++i) {
            records.push_back(bytes(RECORD_SIZE));
            same.push_back(bytes(RECORD_SIZE));
            other.push_back(bytes(OTHER_SIZE));
            order.push_back(i);
        }
        std::shuffle(order.begin(), order.end(), random);
    }
};

enum Phase { ADD, READ, REPLACE_SAME, REPLACE_OTHER, DELETE, PHASES };
// Indexed by Phase; PHASES, the last enumerator, sizes every per-phase array.
const char *const PHASE_NAMES[PHASES] = {"add", "read by number", "same-size replace", "other-size replace",
                                         "delete (random order)"};
// Printed in the goal column next to the measured Talvor/SQLite ratio.
const double GOALS[PHASES] = {2, 5, 2, 1, 1};

// Wall-clock seconds from the steady clock, so changes to the system clock cannot skew a phase.
double seconds(const std::function<void()> &work) {
    auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Exits with status 1 when no temporary directory can be made. The returned std::string copies the
// path before the local pattern buffer goes out of scope.
std::string makeDir() {
    char pattern[] = "/tmp/talvor-vs-sqlite-XXXXXX";
    const char *made = mkdtemp(pattern);
    if (made == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return made;
}

void removeDir(const std::string &dir) { std::system(("rm -rf '" + dir + "'").c_str()); }

// Runs the five phases in order against one storage, each on the result of the one before. Reads,
// replacements and deletes address the numbers that the add phase stored in numbers.
void runTalvor(const Workload &work, const Steps &steps, double (&time)[PHASES]) {
    std::string dir = makeDir(), base = dir + "/System";
    unsigned long count = work.records.size();
    {
        oStorage storage;
        storage.open("bench", nullptr);
        storage.addRef(base.c_str(), steps.ref, steps.ref);
        storage.addData(base.c_str(), steps.data, steps.data);
        std::vector<unsigned long> numbers(count);
        // The d_Binary values are built before any phase is timed, so building them is not part of
        // any phase's time.
        std::vector<d_Binary> records, same, other;
        for (unsigned long i = 0; i < count; ++i) {
            records.emplace_back(work.records[i].data(), RECORD_SIZE);
            same.emplace_back(work.same[i].data(), RECORD_SIZE);
            other.emplace_back(work.other[i].data(), OTHER_SIZE);
        }
        d_Binary read;
        unsigned long long checksum = 0;
        time[ADD] = seconds([&] {
            for (unsigned long i = 0; i < count; ++i) storage.addRecord(0, numbers[i], records[i]);
        });
        time[READ] = seconds([&] {
            // The workload's random order; SQLite visits records in the same order.
            for (unsigned long i : work.order) {
                storage.getRecord(0, numbers[i], read);
                checksum += static_cast<unsigned char>(read.data()[0]);
            }
        });
        time[REPLACE_SAME] = seconds([&] {
            for (unsigned long i : work.order) storage.setRecord(0, numbers[i], same[i]);
        });
        time[REPLACE_OTHER] = seconds([&] {
            for (unsigned long i : work.order) storage.setRecord(0, numbers[i], other[i]);
        });
        time[DELETE] = seconds([&] {
            for (unsigned long i : work.order) storage.delRecord(0, numbers[i]);
        });
        if (checksum == 1) std::printf(" ");  // keeps the reads from being optimised away
    }
    removeDir(dir);
}

// OK, DONE and ROW count as success. Any other status prints SQLite's message for db and ends the
// process with status 1.
void check(int status, sqlite3 *db, const char *what) {
    if (status == SQLITE_OK || status == SQLITE_DONE || status == SQLITE_ROW) return;
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
}

void exec(sqlite3 *db, const char *sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

sqlite3_stmt *prepare(sqlite3 *db, const char *sql) {
    sqlite3_stmt *statement = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db, sql);
    return statement;
}

// The reset after each step lets the prepared statement run again with new bindings.
void stepOnce(sqlite3 *db, sqlite3_stmt *statement) {
    check(sqlite3_step(statement), db, "step");
    sqlite3_reset(statement);
}

// One phase in one transaction, the commit included in its time.
double transaction(sqlite3 *db, const std::function<void()> &work) {
    return seconds([&] {
        exec(db, "BEGIN");
        work();
        exec(db, "COMMIT");
    });
}

// Runs the same phases as runTalvor on a fresh database file. The statements are prepared once,
// outside any timing, and reused for every row.
void runSqlite(const Workload &work, double (&time)[PHASES]) {
    std::string dir = makeDir();
    unsigned long count = work.records.size();
    sqlite3 *db = nullptr;
    check(sqlite3_open((dir + "/bench.db").c_str(), &db), db, "open");
    exec(db, "PRAGMA journal_mode=WAL");
    exec(db, "PRAGMA synchronous=NORMAL");
    // INTEGER PRIMARY KEY makes id the rowid, so a lookup by id searches the table's own B-tree.
    exec(db, "CREATE TABLE records (id INTEGER PRIMARY KEY, data BLOB)");
    sqlite3_stmt *insert = prepare(db, "INSERT INTO records (data) VALUES (?)");
    sqlite3_stmt *select = prepare(db, "SELECT data FROM records WHERE id = ?");
    sqlite3_stmt *update = prepare(db, "UPDATE records SET data = ? WHERE id = ?");
    sqlite3_stmt *remove = prepare(db, "DELETE FROM records WHERE id = ?");
    // Holds the rowid of each workload record; the add phase fills it and every later phase reads
    // it.
    std::vector<sqlite3_int64> ids(count);
    // Only the read phase uses this buffer, and it runs before any replacement, so every blob is
    // then 100 bytes and fits in 200.
    std::vector<char> read(RECORD_SIZE * 2);
    unsigned long long checksum = 0;

    time[ADD] = transaction(db, [&] {
        for (unsigned long i = 0; i < count; ++i) {
            // SQLITE_STATIC tells SQLite not to copy the bytes; the workload outlives each step,
            // so the pointer stays valid.
            sqlite3_bind_blob(insert, 1, work.records[i].data(), RECORD_SIZE, SQLITE_STATIC);
            stepOnce(db, insert);
            ids[i] = sqlite3_last_insert_rowid(db);
        }
    });
    time[READ] = transaction(db, [&] {
        for (unsigned long i : work.order) {
            sqlite3_bind_int64(select, 1, ids[i]);
            check(sqlite3_step(select), db, "select");
            int len = sqlite3_column_bytes(select, 0);
            // Copying the blob out makes each read touch the record's bytes, not merely find the
            // row.
            std::memcpy(read.data(), sqlite3_column_blob(select, 0), static_cast<std::size_t>(len));
            checksum += static_cast<unsigned char>(read[0]);
            sqlite3_reset(select);
        }
    });
    // Serves both replace phases; by[i].size() gives 100 bytes for same and 120 for other.
    auto replace = [&](const std::vector<std::string> &by) {
        return transaction(db, [&] {
            for (unsigned long i : work.order) {
                sqlite3_bind_blob(update, 1, by[i].data(), static_cast<int>(by[i].size()), SQLITE_STATIC);
                sqlite3_bind_int64(update, 2, ids[i]);
                stepOnce(db, update);
            }
        });
    };
    time[REPLACE_SAME] = replace(work.same);
    time[REPLACE_OTHER] = replace(work.other);
    time[DELETE] = transaction(db, [&] {
        for (unsigned long i : work.order) {
            sqlite3_bind_int64(remove, 1, ids[i]);
            stepOnce(db, remove);
        }
    });
    if (checksum == 1) std::printf(" ");
    // Statements are finalized before closing, since sqlite3_close refuses to close a connection
    // that still has unfinalized statements.
    for (sqlite3_stmt *statement : {insert, select, update, remove}) sqlite3_finalize(statement);
    sqlite3_close(db);
    removeDir(dir);
}

// Talvor runs first, then SQLite, each in a temporary directory of its own.
void compare(const Workload &work, const Steps &steps) {
    double talvor[PHASES], sqlite[PHASES];
    runTalvor(work, steps, talvor);
    runSqlite(work, sqlite);
    double count = static_cast<double>(work.records.size());
    std::printf("%lu records of %lu bytes, %s (data %lu, reference %lu)\n", work.records.size(), RECORD_SIZE,
                steps.name, steps.data, steps.ref);
    std::printf("| operation | Talvor/s | SQLite/s | ratio | goal |\n|---|---:|---:|---:|---:|\n");
    for (int phase = 0; phase < PHASES; ++phase) {
        // Rates are records per second, and the ratio is Talvor's rate over SQLite's. For 100000
        // records taking 0.05 s and 0.1 s, that gives 2000000 and 1000000 per second and a ratio
        // of 2.00.
        double ours = count / talvor[phase], theirs = count / sqlite[phase];
        std::printf("| %s | %.0f | %.0f | %.2f | %.0f |\n", PHASE_NAMES[phase], ours, theirs, ours / theirs,
                    GOALS[phase]);
    }
    std::printf("\n");
}
}  // namespace

int main(int argc, char **argv) {
    unsigned long count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    // A nonzero step is used as both the data step and the reference step.
    unsigned long step = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
    // Built once, so every comparison below sees the same bytes and the same order.
    Workload work(count);
    try {
        if (step != 0) {
            compare(work, {step, step, "given steps"});
        } else {
            compare(work, {5120, 10000, "default steps"});
            compare(work, {1ul << 20, 1ul << 20, "1 MiB steps"});
        }
    } catch (d_Error *error) {
        std::fprintf(stderr, "storage error: %s\n", error->what());
        delete error;
        return 1;
    }
    return 0;
}
