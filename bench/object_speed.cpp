// What applications pay to create, scan and load objects, beside SQLite and
// LMDB doing the same work on the same customers:
//   create  N customers in one transaction, commit included;
//   scan    10 predicate scans `code = k` over the N, counting the matches
//           (SQLite without an index on code, LMDB reading every value);
//   load    select every customer, then load each one (read its members);
//   random  load every customer by its reference in a random order (SQLite
//           by rowid, LMDB by key);
//   memory  peak resident memory of a process that creates N customers,
//           commits, then loads all of them in one transaction;
//   memload the same of a process that only opens a database of N customers
//           made by an earlier process and loads all of them.
// Each figure comes from a process of its own (this program run again), the
// median of several; the table gives the times and how many times faster
// Talvor is than each of the others (above 1: Talvor is faster).
//
// SQLite: one table with the customer's columns, WAL, synchronous=NORMAL,
// one transaction, prepared statements. LMDB: integer keys, MDB_APPEND on
// insert, one compact value per customer (code, age, then the three strings
// length-prefixed), decoded into a struct when loaded. Talvor runs with its
// default syncing (full), the others with theirs.
//
//   object_speed [customers] [runs]        the table
//   object_speed --scaling [runs]          Talvor's cost per customer at 10^4, 10^5, 10^6
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <lmdb.h>
#include <sqlite3.h>

#include "BusinessClasses.h"
#include "sqlite_customers.h"
#include "database/oTalvor.h"
#include "query/oSQLLanguage.h"

namespace {

const int SCANS = 10;

// Wall time; with OBJECT_SPEED_CPU set, the process's processor time, which
// other programs on a busy machine disturb less (for comparing two builds).
double seconds(const std::function<void()> &work) {
    if (std::getenv("OBJECT_SPEED_CPU") != nullptr) {
        std::clock_t started = std::clock();
        work();
        return static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
    }
    auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

std::string freshFolder() {
    char pattern[] = "/tmp/talvor-object-speed-XXXXXX";
    return mkdtemp(pattern);
}

void removeFolder(const std::string &folder) { std::system(("rm -rf '" + folder + "'").c_str()); }

// The folder of a database an earlier process made ("make" work), which this
// process opens ("memload" work) instead of making one.
std::string givenFolder;

// The code of the i-th scan: spread over the customers, each matched once.
unsigned long scanCode(int i, unsigned long count) { return (static_cast<unsigned long>(i) * 7919 + 13) % count; }

std::vector<unsigned long> shuffled(unsigned long count) {
    std::vector<unsigned long> order(count);
    std::iota(order.begin(), order.end(), 0UL);
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    return order;
}

// Keeps the loads from being dropped by the optimizer without printing.
volatile unsigned long keptSum = 0;
void keepSum(unsigned long sum) { keptSum = keptSum + sum; }

void fail(const char *what) {
    std::fprintf(stderr, "object_speed: %s\n", what);
    std::exit(1);
}

// ---- Talvor ----------------------------------------------------------------

class TalvorRun {
public:
    TalvorRun() : folder(givenFolder.empty() ? freshFolder() : givenFolder) {
        static unsigned long made = 0;
        std::string name = "speed" + std::to_string(++made);
        path = folder + "/" + name;
        // An existing database brings its classes from its dictionary.
        if (givenFolder.empty()) {
            describeBusiness(name.c_str());
            d_Project project;
            d_Database creator;
            creator.create(project, path.c_str(), 5104, 5120, 1008, 1024);
            creator.close();
        }
        db.open(path.c_str());
    }
    ~TalvorRun() {
        db.close();
        if (!keep) removeFolder(folder);
    }
    // The database outlives the process, for a later one to open.
    const std::string &keepFolder() {
        keep = true;
        return folder;
    }

    void create(unsigned long count) {
        d_Transaction tx;
        tx.begin();
        createCustomers(db, 0, count);
        tx.commit();
    }
    // Closed and opened again, so that what is read next comes from the files.
    void reopen() {
        db.close();
        db.open(path.c_str());
    }
    unsigned long scan(unsigned long code) {
        unsigned short customer = d_Extent<Customer>(&db, true).getExtentClass()->getId();
        std::string predicate = "Customer.code = " + std::to_string(code);
        return oSQLLanguage::countObjects(&db, customer, predicate.c_str());
    }
    unsigned long loadAll() {
        d_Transaction tx;
        tx.begin();
        d_Extent<Customer> extent(&db, true);
        d_Iterator<d_Ref<Customer> > it = extent.select("");
        unsigned long sum = 0;
        for (d_Ref<Customer> customer; it.next(customer);) sum += touch(*customer.ptr());
        tx.commit();
        return sum;
    }
    std::vector<oObjectId> identifiers() {
        std::vector<oObjectId> oids;
        d_Transaction tx;
        tx.begin();
        d_Extent<Customer> extent(&db, true);
        d_Iterator<d_Ref<Customer> > it = extent.select("");
        for (d_Ref<Customer> customer; it.next(customer);) oids.push_back(customer.get_oid());
        tx.commit();
        return oids;
    }
    unsigned long loadInOrder(const std::vector<oObjectId> &oids, const std::vector<unsigned long> &order) {
        d_Transaction tx;
        tx.begin();
        unsigned long sum = 0;
        for (unsigned long i : order) sum += touch(*d_Ref<Customer>(oids[i]).ptr());
        tx.commit();
        return sum;
    }

private:
    static unsigned long touch(const Customer &c) {
        return c.code + c.age + c.name.length() + c.surname.length() + c.notes.length();
    }

    std::string folder;
    std::string path;
    bool keep = false;
    d_Database db;
};

double talvor(const std::string &work, unsigned long count) {
    oTalvor environment;
    TalvorRun run;
    if (work == "create") return seconds([&] { run.create(count); });
    if (work == "memload") {
        keepSum(run.loadAll());
        return 0;
    }
    if (work == "make") {
        run.create(count);
        std::printf("%s\n", run.keepFolder().c_str());
        return -1;
    }
    run.create(count);
    run.reopen();
    unsigned long sum = 0;
    double taken = 0;
    if (work == "scan") {
        taken = seconds([&] {
            for (int i = 0; i < SCANS; ++i) sum += run.scan(scanCode(i, count));
        });
        if (sum != SCANS) fail("a Talvor scan did not match once");
    } else if (work == "load") {
        taken = seconds([&] { sum = run.loadAll(); });
    } else if (work == "random") {
        std::vector<oObjectId> oids = run.identifiers();
        std::vector<unsigned long> order = shuffled(oids.size());
        run.reopen();
        taken = seconds([&] { sum = run.loadInOrder(oids, order); });
    } else if (work == "memory") {
        // The process's peak is what the parent reads; load after a reopen so
        // that nothing of the creation is left in the cache.
        sum = run.loadAll();
    }
    keepSum(sum);
    return taken;
}

// ---- SQLite ----------------------------------------------------------------

void check(int result, sqlite3 *db) {
    if (result == SQLITE_OK || result == SQLITE_DONE || result == SQLITE_ROW) return;
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
}

struct CustomerRow {
    unsigned long code;
    unsigned short age;
    std::string name, surname, notes;
};

unsigned long touch(const CustomerRow &c) {
    return c.code + c.age + c.name.size() + c.surname.size() + c.notes.size();
}

void readRow(sqlite3_stmt *row, CustomerRow &c) {
    c.code = static_cast<unsigned long>(sqlite3_column_int64(row, 0));
    c.name = reinterpret_cast<const char *>(sqlite3_column_text(row, 1));
    c.surname = reinterpret_cast<const char *>(sqlite3_column_text(row, 2));
    c.notes = reinterpret_cast<const char *>(sqlite3_column_text(row, 3));
    c.age = static_cast<unsigned short>(sqlite3_column_int(row, 4));
}

double sqlite(const std::string &work, unsigned long count) {
    std::string folder = freshFolder();
    sqlite3 *db = nullptr;
    auto exec = [&](const char *sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); };
    check(sqlite3_open((folder + "/speed.db").c_str(), &db), db);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec(SQLITE_CUSTOMER_TABLE);
    auto create = [&] {
        sqlite3_stmt *insert = nullptr;
        check(sqlite3_prepare_v2(db, SQLITE_CUSTOMER_INSERT, -1, &insert, nullptr), db);
        exec("BEGIN");
        for (unsigned long i = 0; i < count; ++i) check(insertSqliteCustomer(insert, i), db);
        exec("COMMIT");
        sqlite3_finalize(insert);
    };
    double taken = 0;
    unsigned long sum = 0;
    if (work == "create") {
        taken = seconds(create);
    } else {
        create();
        sqlite3_stmt *query = nullptr;
        if (work == "scan") {
            check(sqlite3_prepare_v2(db, "SELECT count(*) FROM customer WHERE code = ?", -1, &query, nullptr), db);
            taken = seconds([&] {
                for (int i = 0; i < SCANS; ++i) {
                    sqlite3_bind_int64(query, 1, static_cast<sqlite3_int64>(scanCode(i, count)));
                    check(sqlite3_step(query), db);
                    sum += static_cast<unsigned long>(sqlite3_column_int64(query, 0));
                    sqlite3_reset(query);
                }
            });
            if (sum != SCANS) fail("a SQLite scan did not match once");
        } else if (work == "load") {
            check(sqlite3_prepare_v2(db, "SELECT code, name, surname, notes, age FROM customer", -1, &query, nullptr),
                  db);
            taken = seconds([&] {
                exec("BEGIN");
                CustomerRow c;
                while (sqlite3_step(query) == SQLITE_ROW) {
                    readRow(query, c);
                    sum += touch(c);
                }
                exec("COMMIT");
            });
        } else if (work == "random") {
            check(sqlite3_prepare_v2(db, "SELECT code, name, surname, notes, age FROM customer WHERE rowid = ?", -1,
                                     &query, nullptr),
                  db);
            std::vector<unsigned long> order = shuffled(count);
            taken = seconds([&] {
                exec("BEGIN");
                CustomerRow c;
                for (unsigned long i : order) {
                    sqlite3_bind_int64(query, 1, static_cast<sqlite3_int64>(i + 1));
                    check(sqlite3_step(query), db);
                    readRow(query, c);
                    sum += touch(c);
                    sqlite3_reset(query);
                }
                exec("COMMIT");
            });
        }
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    removeFolder(folder);
    keepSum(sum);
    return taken;
}

// ---- LMDB ------------------------------------------------------------------

void check(int result) {
    if (result != MDB_SUCCESS) fail(mdb_strerror(result));
}

// code (4), age (2), then name, surname and notes, each a length byte and text.
std::string encode(unsigned long code, unsigned short age, const char *name, const char *surname, const char *notes) {
    std::string value(6, '\0');
    std::uint32_t code32 = static_cast<std::uint32_t>(code);
    std::memcpy(&value[0], &code32, 4);
    std::memcpy(&value[4], &age, 2);
    for (const char *text : {name, surname, notes}) {
        value.push_back(static_cast<char>(std::strlen(text)));
        value.append(text);
    }
    return value;
}

std::uint32_t codeOf(const MDB_val &value) {
    std::uint32_t code;
    std::memcpy(&code, value.mv_data, 4);
    return code;
}

void decode(const MDB_val &value, CustomerRow &c) {
    const char *bytes = static_cast<const char *>(value.mv_data);
    c.code = codeOf(value);
    std::memcpy(&c.age, bytes + 4, 2);
    const char *at = bytes + 6;
    for (std::string *text : {&c.name, &c.surname, &c.notes}) {
        unsigned char length = static_cast<unsigned char>(*at++);
        text->assign(at, length);
        at += length;
    }
}

double lmdb(const std::string &work, unsigned long count) {
    std::string folder = givenFolder.empty() ? freshFolder() : givenFolder;
    MDB_env *env = nullptr;
    MDB_dbi dbi;
    check(mdb_env_create(&env));
    check(mdb_env_set_mapsize(env, static_cast<size_t>(count) * 256 + (64UL << 20)));
    check(mdb_env_open(env, folder.c_str(), 0, 0644));
    if (!givenFolder.empty()) {
        MDB_txn *txn = nullptr;
        check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn));
        check(mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi));
        check(mdb_txn_commit(txn));
    }
    auto create = [&] {
        MDB_txn *txn = nullptr;
        check(mdb_txn_begin(env, nullptr, 0, &txn));
        check(mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi));
        for (unsigned long i = 0; i < count; ++i) {
            size_t key = i;
            std::string bytes = encode(i, 32, "Ivor", "Stone", "This is a test");
            MDB_val k{sizeof key, &key};
            MDB_val v{bytes.size(), &bytes[0]};
            check(mdb_put(txn, dbi, &k, &v, MDB_APPEND));
        }
        check(mdb_txn_commit(txn));
    };
    double taken = 0;
    unsigned long sum = 0;
    std::vector<CustomerRow> loaded;
    auto readAll = [&](bool keep) {
        MDB_txn *txn = nullptr;
        MDB_cursor *cursor = nullptr;
        check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn));
        check(mdb_cursor_open(txn, dbi, &cursor));
        MDB_val k, v;
        CustomerRow c;
        for (int rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); rc == MDB_SUCCESS;
             rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
            decode(v, c);
            sum += touch(c);
            if (keep) loaded.push_back(c);
        }
        mdb_cursor_close(cursor);
        mdb_txn_abort(txn);
    };
    bool keep = false;
    if (work == "create") {
        taken = seconds(create);
    } else if (work == "memload") {
        readAll(true);
    } else if (work == "make") {
        create();
        keep = true;
        std::printf("%s\n", folder.c_str());
        taken = -1;
    } else {
        create();
        if (work == "scan") {
            taken = seconds([&] {
                MDB_txn *txn = nullptr;
                check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn));
                for (int i = 0; i < SCANS; ++i) {
                    std::uint32_t code = static_cast<std::uint32_t>(scanCode(i, count));
                    MDB_cursor *cursor = nullptr;
                    check(mdb_cursor_open(txn, dbi, &cursor));
                    MDB_val k, v;
                    for (int rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); rc == MDB_SUCCESS;
                         rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT))
                        sum += codeOf(v) == code;
                    mdb_cursor_close(cursor);
                }
                mdb_txn_abort(txn);
            });
            if (sum != SCANS) fail("an LMDB scan did not match once");
        } else if (work == "load") {
            taken = seconds([&] { readAll(false); });
        } else if (work == "random") {
            std::vector<unsigned long> order = shuffled(count);
            taken = seconds([&] {
                MDB_txn *txn = nullptr;
                check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn));
                CustomerRow c;
                for (unsigned long i : order) {
                    size_t key = i;
                    MDB_val k{sizeof key, &key}, v;
                    check(mdb_get(txn, dbi, &k, &v));
                    decode(v, c);
                    sum += touch(c);
                }
                mdb_txn_abort(txn);
            });
        } else if (work == "memory") {
            // Every customer decoded and kept, as the object layer keeps them.
            readAll(true);
        }
    }
    mdb_env_close(env);
    if (!keep) removeFolder(folder);
    keepSum(sum);
    return taken;
}

// ---- runs in processes of their own ----------------------------------------

struct Measure {
    double seconds;
    double peakMegabytes;
    std::string printed;
};

// Runs `object_speed --child engine work count [folder]` and reads the time
// (or the folder) it prints.
Measure inChild(const char *self, const std::string &engine, const std::string &work, unsigned long count,
                const std::string &folder = "") {
    int out[2];
    if (pipe(out) != 0) fail("pipe");
    pid_t child = fork();
    if (child < 0) fail("fork");
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::string n = std::to_string(count);
        execl(self, self, "--child", engine.c_str(), work.c_str(), n.c_str(), folder.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[64];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    close(out[0]);
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(("the child " + engine + " " + work + " failed").c_str());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return Measure{std::strtod(text.c_str(), nullptr), static_cast<double>(usage.ru_maxrss) / 1024.0, text};
}

// The peak of a process that opens a database made by another and loads it.
Measure loadedInFreshProcess(const char *self, const std::string &engine, unsigned long count) {
    std::string folder = inChild(self, engine, "make", count).printed;
    Measure loaded = inChild(self, engine, "memload", count, folder);
    removeFolder(folder);
    return loaded;
}

Measure medianOf(const char *self, const std::string &engine, const std::string &work, unsigned long count,
                 int runs) {
    std::vector<Measure> all;
    for (int i = 0; i < runs; ++i)
        all.push_back(work == "memload" ? loadedInFreshProcess(self, engine, count)
                                        : inChild(self, engine, work, count));
    auto middle = [&](double Measure::*field) {
        std::vector<double> values;
        for (const Measure &m : all) values.push_back(m.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    return Measure{middle(&Measure::seconds), middle(&Measure::peakMegabytes), ""};
}

int child(const std::string &engine, const std::string &work, unsigned long count) {
    double taken = 0;
    try {
        if (engine == "talvor") taken = talvor(work, count);
        if (engine == "sqlite") taken = sqlite(work, count);
        if (engine == "lmdb") taken = lmdb(work, count);
    } catch (d_Error *error) {
        for (d_Error *each = error; each != nullptr; each = each->get_detail())
            std::fprintf(stderr, "%s\n", each->what());
        delete error;
        return 1;
    }
    if (taken >= 0) std::printf("%.6f\n", taken);
    return 0;
}

void table(const char *self, unsigned long count, int runs) {
    struct Work {
        const char *key;
        const char *what;
        bool sqlite;
    } works[] = {
        {"create", "create customers in one transaction, commit included", true},
        {"scan", "10 predicate scans `code = k`", true},
        {"load", "select all and load every object", true},
        {"random", "load by reference in random order", true},
    };
    std::printf("%lu customers, median of %d runs; ratio = other's time / Talvor's (above 1: Talvor faster)\n\n",
                count, runs);
    std::printf("| work | Talvor (s) | SQLite (s) | LMDB (s) | against SQLite | against LMDB |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Work &w : works) {
        double t = medianOf(self, "talvor", w.key, count, runs).seconds;
        double s = medianOf(self, "sqlite", w.key, count, runs).seconds;
        double l = medianOf(self, "lmdb", w.key, count, runs).seconds;
        std::printf("| %s | %.3f | %.3f | %.3f | %.2fx | %.2fx |\n", w.what, t, s, l, s / t, l / t);
        std::fflush(stdout);
    }
    for (const char *work : {"memory", "memload"}) {
        double t = medianOf(self, "talvor", work, count, runs).peakMegabytes;
        double l = medianOf(self, "lmdb", work, count, runs).peakMegabytes;
        std::printf("| peak memory (MB), %s | %.0f | | %.0f | | %.2fx of LMDB's |\n",
                    std::strcmp(work, "memory") == 0 ? "created, then all loaded in one process"
                                                     : "all loaded by a process that opens the database",
                    t, l, t / l);
    }
}

void scaling(const char *self, int runs) {
    std::printf("Talvor, time per customer (microseconds), median of %d runs\n\n", runs);
    std::printf(
        "| customers | create | scan (per customer and scan) | load | random | peak memory per customer (bytes), "
        "loaded by a fresh process |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (unsigned long count : {10000UL, 100000UL, 1000000UL}) {
        double n = static_cast<double>(count);
        double create = medianOf(self, "talvor", "create", count, runs).seconds;
        double scan = medianOf(self, "talvor", "scan", count, runs).seconds;
        double load = medianOf(self, "talvor", "load", count, runs).seconds;
        double random = medianOf(self, "talvor", "random", count, runs).seconds;
        double memory = medianOf(self, "talvor", "memload", count, runs).peakMegabytes;
        std::printf("| %lu | %.2f | %.4f | %.2f | %.2f | %.0f |\n", count, create / n * 1e6, scan / n / SCANS * 1e6,
                    load / n * 1e6, random / n * 1e6, memory * 1048576.0 / n);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 5 && std::strcmp(argv[1], "--child") == 0) {
        if (argc > 5) givenFolder = argv[5];
        return child(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10));
    }
    if (argc > 1 && std::strcmp(argv[1], "--scaling") == 0) {
        scaling("/proc/self/exe", argc > 2 ? std::atoi(argv[2]) : 3);
        return 0;
    }
    unsigned long count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    table("/proc/self/exe", count, runs);
    return 0;
}
