// Readers beside a writer, every one a process of its own, Talvor beside
// SQLite doing the same work on the same accounts. One writer process moves
// an amount between two accounts in one small transaction after another; R
// reader processes (R = 0, 1, 2, 4) each read K accounts in one read
// transaction after another, all for the same time. The table gives, for
// each R and syncing mode, the writer's commits per second and the readers'
// transactions per second (all of them, and per reader), the transactions
// that failed because another process kept the database too long (busy),
// and the processor time the writer and the readers used (user + system,
// from getrusage, over their loops): on a machine with fewer cores than
// processes they share the cores, and the processor time tells how much of
// them each engine had.
//
// Accounts: N objects of a class holding one 32-bit balance (SQLite: rows of
// one table keyed by rowid), cut into groups of K spread over the store by a
// fixed shuffle. The writer moves an amount between two accounts of one
// group; a reader reads the accounts of one group, each by its reference
// (SQLite: by rowid), and sums their balances, so that every read
// transaction checks that its group still holds what it held at the start.
// A reader that finds another total stops the program with status 1.
//
// Talvor runs with full syncing (its default) and with none; SQLite in WAL
// mode with synchronous=FULL and OFF, the writer's transaction BEGIN
// IMMEDIATE, two UPDATEs, COMMIT, a reader's BEGIN, K SELECTs, COMMIT, with
// prepared statements. Both wait at most 5 s for the other processes; a
// transaction that fails busy is counted and the next one tried. Each store
// is made anew for each run.
//
//   many_readers [seconds] [accounts]      defaults: 3 seconds, 10000 accounts
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "TempDir.h"
#include "database/oTalvor.h"
#include "schema/oClass.h"
#include "schema/oInterfaceManager.h"
#include "tkite.h"

// An account as the schema compiler would write the class. Outside the
// unnamed namespace: extents find the class by the type's name.
struct Account : d_Object {
    d_Long balance = 0;
};

namespace {

constexpr unsigned long GROUP = 100;  // K: the accounts a reader reads
constexpr long START_BALANCE = 1000;
constexpr long GROUP_TOTAL = START_BALANCE * static_cast<long>(GROUP);
constexpr unsigned long BUSY_MS = 5000;
const int READER_COUNTS[] = {0, 1, 2, 4};

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "many_readers: %s\n", what.c_str());
    std::exit(2);
}

std::string chainOf(const d_Error *error) {
    std::string chain;
    for (const d_Error *each = error; each != nullptr; each = each->get_detail())
        chain += std::string(chain.empty() ? "" : " / ") + each->what();
    return chain;
}

// The accounts of every group: a fixed shuffle of all of them, cut in K.
std::vector<std::vector<unsigned long> > groupsOf(unsigned long accounts) {
    std::vector<unsigned long> order(accounts);
    std::iota(order.begin(), order.end(), 0UL);
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    std::vector<std::vector<unsigned long> > groups;
    for (unsigned long first = 0; first < accounts; first += GROUP)
        groups.emplace_back(order.begin() + static_cast<long>(first),
                            order.begin() + static_cast<long>(first + GROUP));
    return groups;
}

// One engine's store of accounts, numbered 0 to N - 1. make() runs in the
// parent; connect() and the transactions in each child, which has its own
// connection.
class Store {
public:
    virtual ~Store() = default;
    virtual const char *name() const = 0;
    virtual void make(const std::string &folder, unsigned long accounts) = 0;
    virtual void connect() = 0;
    virtual void disconnect() = 0;
    // Moves `amount` from one account to the other in one transaction; false
    // when it failed busy.
    virtual bool transfer(unsigned long from, unsigned long to, long amount) = 0;
    // The sum of the balances of `which`, read in one transaction; false when
    // it failed busy.
    virtual bool sum(const std::vector<unsigned long> &which, long &total) = 0;
};

// ---- Talvor ----------------------------------------------------------------

class TalvorStore : public Store {
public:
    explicit TalvorStore(oTalvor::syncModes mode) : mode(mode) {}
    const char *name() const override { return "Talvor"; }

    void make(const std::string &folder, unsigned long accounts) override {
        static unsigned long made = 0;
        std::string domain = "accounts" + std::to_string(++made);
        path = folder + "/" + domain;
        describeAccount(domain.c_str());
        d_Project project;
        d_Database db;
        db.create(project, path.c_str(), 5104, 5120, 1008, 1024);
        db.close();
        db.open(path.c_str());
        {
            d_Transaction tx;
            tx.begin();
            for (unsigned long i = 0; i < accounts; ++i) {
                d_Ref<Account> account = new (&db, "Account") Account;
                account->balance = START_BALANCE;
            }
            tx.commit();
        }
        d_Transaction tx;
        tx.begin();
        d_Extent<Account> extent(&db, true);
        d_Iterator<d_Ref<Account> > it = extent.select("");
        for (d_Ref<Account> account; it.next(account);) oids.push_back(account.get_oid());
        tx.commit();
        db.close();
        if (oids.size() != accounts) fail("the extent does not hold every account");
    }

    // A child starts an environment of its own, as a process that did not
    // come from this one would.
    void connect() override {
        oTalvor::deinit();
        oTalvor::init();
        oTalvor::setSyncMode(mode);
        db = std::make_unique<d_Database>();
        db->set_busy_timeout(BUSY_MS);
        db->open(path.c_str());
    }
    void disconnect() override {
        db->close();
        db.reset();
    }

    bool transfer(unsigned long from, unsigned long to, long amount) override {
        return busyAsFalse([&] {
            d_Transaction tx;
            tx.begin();
            d_Ref<Account> payer(oids[from]), payee(oids[to]);
            payer->mark_modified();
            payer->balance -= amount;
            payee->mark_modified();
            payee->balance += amount;
            tx.commit();
        });
    }

    bool sum(const std::vector<unsigned long> &which, long &total) override {
        return busyAsFalse([&] {
            d_Transaction tx;
            tx.begin();
            total = 0;
            for (unsigned long i : which) total += d_Ref<Account>(oids[i])->balance;
            tx.commit();
        });
    }

private:
    static void describeAccount(const char *domain) {
        oInterfaceManager *registry = oInterfaceManager::getInstance();
        registry->createDomain(domain, oInterfaceManager::START_USER_CLASSES);
        oClass *account = new oClass("Account");
        account->makePersistent();
        account->addProperty("balance", oMember::tLong, oMember::PERSISTENT);
        registry->registerInterface(domain, account);
    }

    // Runs a transaction, which aborts when it leaves open; a failure other
    // than another process keeping the database too long ends the program.
    static bool busyAsFalse(const std::function<void()> &transaction) {
        try {
            transaction();
            return true;
        } catch (d_Error *error) {
            std::unique_ptr<d_Error> owned(error);
            if (!error->contains(d_Error_DatabaseLocked)) fail("Talvor: " + chainOf(error));
            return false;
        }
    }

    oTalvor::syncModes mode;
    std::string path;
    std::vector<oObjectId> oids;
    std::unique_ptr<d_Database> db;
};

// ---- SQLite ----------------------------------------------------------------

class SqliteStore : public Store {
public:
    explicit SqliteStore(const char *synchronous) : synchronous(synchronous) {}
    const char *name() const override { return "SQLite"; }

    void make(const std::string &folder, unsigned long accounts) override {
        path = folder + "/accounts.db";
        open();
        exec("PRAGMA journal_mode=WAL");
        exec("CREATE TABLE accounts (id INTEGER PRIMARY KEY, balance INTEGER NOT NULL)");
        exec("BEGIN");
        sqlite3_stmt *insert = prepare("INSERT INTO accounts (id, balance) VALUES (?, ?)");
        for (unsigned long i = 0; i < accounts; ++i) {
            sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i + 1));
            sqlite3_bind_int64(insert, 2, START_BALANCE);
            check(sqlite3_step(insert));
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec("COMMIT");
        sqlite3_close(db);
        db = nullptr;
    }

    void connect() override {
        open();
        sqlite3_busy_timeout(db, static_cast<int>(BUSY_MS));
        exec(("PRAGMA synchronous=" + std::string(synchronous)).c_str());
        select = prepare("SELECT balance FROM accounts WHERE id = ?");
        update = prepare("UPDATE accounts SET balance = balance + ? WHERE id = ?");
    }
    void disconnect() override {
        sqlite3_finalize(select);
        sqlite3_finalize(update);
        sqlite3_close(db);
        db = nullptr;
    }

    bool transfer(unsigned long from, unsigned long to, long amount) override {
        if (busy(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr))) return false;
        if (busy(change(from, -amount)) || busy(change(to, amount))) return rollback();
        if (busy(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr))) return rollback();
        return true;
    }

    bool sum(const std::vector<unsigned long> &which, long &total) override {
        exec("BEGIN");
        total = 0;
        for (unsigned long i : which) {
            sqlite3_bind_int64(select, 1, static_cast<sqlite3_int64>(i + 1));
            int result = sqlite3_step(select);
            if (result == SQLITE_ROW) total += static_cast<long>(sqlite3_column_int64(select, 0));
            sqlite3_reset(select);
            if (busy(result)) return rollback();
        }
        return !busy(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr)) || rollback();
    }

private:
    void open() {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("SQLite: cannot open " + path);
    }
    void check(int result) {
        if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW)
            fail(std::string("SQLite: ") + sqlite3_errmsg(db));
    }
    void exec(const char *sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }
    sqlite3_stmt *prepare(const char *sql) {
        sqlite3_stmt *statement = nullptr;
        check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr));
        return statement;
    }
    // Whether the result is busy; any other failure ends the program.
    bool busy(int result) {
        if (result == SQLITE_BUSY) return true;
        check(result);
        return false;
    }
    bool rollback() {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    int change(unsigned long account, long amount) {
        sqlite3_bind_int64(update, 1, amount);
        sqlite3_bind_int64(update, 2, static_cast<sqlite3_int64>(account + 1));
        int result = sqlite3_step(update);
        sqlite3_reset(update);
        return result;
    }

    const char *synchronous;
    std::string path;
    sqlite3 *db = nullptr;
    sqlite3_stmt *select = nullptr;
    sqlite3_stmt *update = nullptr;
};

// ---- processes -------------------------------------------------------------

// What one process did in its loop, sent to the parent through a pipe.
struct Tally {
    bool writer = false;
    unsigned long done = 0;
    unsigned long busy = 0;
    unsigned long wrong = 0;  // read transactions that found a wrong total
    double cpuSeconds = 0;
};

double cpuSeconds() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The loop of one process, from the parent's go until `seconds` are past.
Tally loop(Store &store, bool writer, const std::vector<std::vector<unsigned long> > &groups, double seconds) {
    std::mt19937 random(static_cast<unsigned>(getpid()));
    Tally tally;
    tally.writer = writer;
    double cpuAtStart = cpuSeconds();
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const std::vector<unsigned long> &group = groups[random() % groups.size()];
        bool done = false;
        if (writer) {
            unsigned long from = random() % GROUP, to = (from + 1 + random() % (GROUP - 1)) % GROUP;
            done = store.transfer(group[from], group[to], static_cast<long>(random() % 100) + 1);
        } else {
            long total = 0;
            done = store.sum(group, total);
            if (done && total != GROUP_TOTAL) ++tally.wrong;
        }
        ++(done ? tally.done : tally.busy);
    }
    tally.cpuSeconds = cpuSeconds() - cpuAtStart;
    return tally;
}

// A child: connects, tells the parent it is ready, waits for the go (the
// parent closing its end of `go`), loops and sends its tally.
pid_t start(Store &store, bool writer, const std::vector<std::vector<unsigned long> > &groups, double seconds,
            const int ready[2], const int go[2], const int results[2]) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) fail("fork");
    if (child != 0) return child;
    close(ready[0]);
    close(go[1]);
    close(results[0]);
    try {
        store.connect();
        char byte = 'r';
        if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 0) _exit(2);
        Tally tally = loop(store, writer, groups, seconds);
        store.disconnect();
        if (write(results[1], &tally, sizeof tally) != static_cast<ssize_t>(sizeof tally)) _exit(2);
        _exit(tally.wrong == 0 ? 0 : 1);
    } catch (d_Error *error) {
        std::fprintf(stderr, "many_readers: %s: %s\n", store.name(), chainOf(error).c_str());
        _exit(2);
    }
}

struct Run {
    Tally writer;
    Tally readers;  // summed over the readers
};

// One run on a new store: the writer and `readerCount` readers started,
// let go together, and their tallies. A reader that found a wrong total
// ends the program with status 1, a process that failed with status 2.
Run measure(Store &store, int readerCount, unsigned long accounts, double seconds) {
    TempDir folder;
    store.make(folder.path(), accounts);
    std::vector<std::vector<unsigned long> > groups = groupsOf(accounts);
    int ready[2], go[2], results[2];
    if (pipe(ready) != 0 || pipe(go) != 0 || pipe(results) != 0) fail("pipe");
    std::vector<pid_t> children{start(store, true, groups, seconds, ready, go, results)};
    for (int i = 0; i < readerCount; ++i)
        children.push_back(start(store, false, groups, seconds, ready, go, results));
    close(ready[1]);
    close(go[0]);
    close(results[1]);
    char byte;
    for (size_t i = 0; i < children.size(); ++i)
        if (read(ready[0], &byte, 1) != 1) fail(std::string(store.name()) + ": a process did not start");
    close(go[1]);
    bool wrong = false;
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        wrong = wrong || (WIFEXITED(status) && WEXITSTATUS(status) == 1);
        if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) fail(std::string(store.name()) + ": a process failed");
    }
    if (wrong) {
        std::fprintf(stderr, "many_readers: %s: a reader found a wrong total\n", store.name());
        std::exit(1);
    }
    Run run;
    for (size_t i = 0; i < children.size(); ++i) {
        Tally tally;
        if (read(results[0], &tally, sizeof tally) != static_cast<ssize_t>(sizeof tally)) fail("a tally is missing");
        Tally &into = tally.writer ? run.writer : run.readers;
        into.done += tally.done;
        into.busy += tally.busy;
        into.cpuSeconds += tally.cpuSeconds;
    }
    close(ready[0]);
    close(results[0]);
    return run;
}

// The cells of one engine in a row: writer/s, readers/s (per reader), busy
// failures of the writer and of the readers, processor seconds.
std::string cells(const Run &run, int readerCount, double seconds) {
    char text[160];
    double readers = static_cast<double>(run.readers.done) / seconds;
    std::string perReader = "-";
    if (readerCount > 0) {
        char each[64];
        std::snprintf(each, sizeof each, "%.0f (%.0f)", readers, readers / readerCount);
        perReader = each;
    }
    std::snprintf(text, sizeof text, "%.0f | %s | %lu / %lu | %.1f + %.1f",
                  static_cast<double>(run.writer.done) / seconds, perReader.c_str(), run.writer.busy,
                  run.readers.busy, run.writer.cpuSeconds, run.readers.cpuSeconds);
    return text;
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? std::strtod(argv[1], nullptr) : 3.0;
    unsigned long accounts = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10000;
    accounts = std::max(GROUP, accounts / GROUP * GROUP);
    oTalvor environment;
    struct Mode {
        const char *what;
        oTalvor::syncModes talvor;
        const char *sqlite;
    } modes[] = {{"full", oTalvor::SYNC_FULL, "FULL"}, {"off", oTalvor::SYNC_OFF, "OFF"}};
    std::printf(
        "%lu accounts, %lu read in each read transaction, %.1f s a run; per second: writer's commits, "
        "readers' transactions (per reader); busy: failed transactions of the writer / the readers; "
        "CPU: processor seconds of the writer + the readers\n\n",
        accounts, GROUP, seconds);
    std::printf(
        "| readers | syncing | Talvor writer/s | Talvor readers/s | Talvor busy | Talvor CPU s "
        "| SQLite writer/s | SQLite readers/s | SQLite busy | SQLite CPU s |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Mode &mode : modes) {
        for (int readerCount : READER_COUNTS) {
            TalvorStore talvor(mode.talvor);
            SqliteStore sqlite(mode.sqlite);
            Run t = measure(talvor, readerCount, accounts, seconds);
            Run s = measure(sqlite, readerCount, accounts, seconds);
            std::printf("| %d | %s | %s | %s |\n", readerCount, mode.what, cells(t, readerCount, seconds).c_str(),
                        cells(s, readerCount, seconds).c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
