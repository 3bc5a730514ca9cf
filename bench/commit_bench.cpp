// What atomic commits cost: business customers created in one large commit
// (10^5) and in many small ones (10^3 commits of one customer each), with
// full syncing and with none, beside SQLite in WAL mode with synchronous=FULL
// and NORMAL doing the same inserts with a prepared statement. Each figure is
// the median of five runs, each on a new database; printed as a table.
//
//   commit_bench [customers-in-bulk] [small-commits]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "BusinessClasses.h"
#include "TempDir.h"
#include "sqlite_customers.h"
#include "database/oTalvor.h"

namespace {

// Five runs per figure, an odd count, so the median is one measured run: with five times, median
// picks the third smallest.
const int RUNS = 5;

double seconds(const std::function<void()> &work) {
    auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// The vector is taken by value, so sorting it leaves the caller's list in the order the runs
// happened.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The time of `commits` transactions of `perCommit` customers each on a new
// business database.
double talvor(oTalvor::syncModes mode, unsigned long commits, unsigned long perCommit) {
    // Each call registers its classes and makes its database under a name not used before in this
    // process, such as bench1, then bench2.
    static unsigned long made = 0;
    TempDir folder;
    std::string name = "bench" + std::to_string(++made);
    std::string path = folder.file(name);
    // The classes are described under the new name before the database of that name is created.
    describeBusiness(name.c_str());
    {
        // The project and the creating handle end with this block, before the timed handle opens
        // the same path.
        d_Project project;
        d_Database creator;
        creator.create(project, path.c_str(), 5104, 5120, 1008, 1024);
        creator.close();
    }
    // The sync mode is set before the database is opened and is put back to full syncing
    // afterwards, so one row's mode does not carry into the next call.
    oTalvor::setSyncMode(mode);
    d_Database db;
    db.open(path.c_str());
    // Only the commit loop is timed; making and opening the database are left out.
    double taken = seconds([&] {
        for (unsigned long c = 0; c < commits; ++c) {
            d_Transaction tx;
            tx.begin();
            // Customer numbers go on from commit to commit: with one customer per commit, commit 3
            // creates customer 3.
            createCustomers(db, c * perCommit, perCommit);
            tx.commit();
        }
    });
    db.close();
    oTalvor::setSyncMode(oTalvor::SYNC_FULL);
    return taken;
}

// A result of OK, DONE or ROW counts as success; any other result prints SQLite's message and ends
// the whole benchmark.
void check(int result, sqlite3 *db) {
    if (result == SQLITE_OK || result == SQLITE_DONE || result == SQLITE_ROW) return;
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
}

double sqlite(const char *synchronous, unsigned long commits, unsigned long perCommit) {
    TempDir folder;
    sqlite3 *db = nullptr;
    check(sqlite3_open(folder.file("bench.db").c_str(), &db), db);
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), db);
    check(sqlite3_exec(db, (std::string("PRAGMA synchronous=") + synchronous).c_str(), nullptr, nullptr, nullptr),
          db);
    check(sqlite3_exec(db, SQLITE_CUSTOMER_TABLE, nullptr, nullptr, nullptr), db);
    sqlite3_stmt *insert = nullptr;
    // The insert is prepared once and reused for every row; a length of -1 reads the SQL up to its
    // terminating NUL.
    check(sqlite3_prepare_v2(db, SQLITE_CUSTOMER_INSERT, -1, &insert, nullptr), db);
    double taken = seconds([&] {
        for (unsigned long c = 0; c < commits; ++c) {
            check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
            // Rows are numbered as in the Talvor runs: commit c inserts rows c * perCommit up to
            // (c + 1) * perCommit - 1.
            for (unsigned long i = c * perCommit; i < (c + 1) * perCommit; ++i)
                check(insertSqliteCustomer(insert, i), db);
            check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        }
    });
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return taken;
}

// Each of the RUNS calls builds its own temporary database, so no run sees another's data.
double medianOf(const std::function<double()> &run) {
    std::vector<double> times;
    for (int i = 0; i < RUNS; ++i) times.push_back(run());
    return median(times);
}

}  // namespace

int main(int argc, char **argv) {
    unsigned long bulk = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    unsigned long small = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000;
    oTalvor talvor_;
    struct Row {
        const char *what;
        std::function<double(unsigned long, unsigned long)> run;
    } rows[] = {
        {"Talvor, full syncing", [](unsigned long c, unsigned long n) { return talvor(oTalvor::SYNC_FULL, c, n); }},
        {"Talvor, no syncing", [](unsigned long c, unsigned long n) { return talvor(oTalvor::SYNC_OFF, c, n); }},
        {"SQLite WAL, synchronous=FULL", [](unsigned long c, unsigned long n) { return sqlite("FULL", c, n); }},
        {"SQLite WAL, synchronous=NORMAL", [](unsigned long c, unsigned long n) { return sqlite("NORMAL", c, n); }},
    };
    std::printf("| work | %lu customers in one commit (s) | %lu commits of one customer (commits/s) |\n", bulk,
                small);
    std::printf("|---|---|---|\n");
    for (const Row &row : rows) {
        // Each row is run once as one commit of `bulk` customers and once as `small` commits of
        // one customer.
        double large = medianOf([&] { return row.run(1, bulk); });
        double smallTime = medianOf([&] { return row.run(small, 1); });
        // The small figure is printed as commits per second: for example, 1000 commits in 0.5 s
        // prints 2000.
        std::printf("| %s | %.3f | %.0f |\n", row.what, large, static_cast<double>(small) / smallTime);
    }
    return 0;
}
