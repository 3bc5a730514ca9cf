// One writer process and several reader processes on one database, killed
// at random moments and started again. The writer moves money between
// accounts (customers whose `age` is the balance), and now and then replaces
// an account by a new object: the old one deleted, the hub's `friends`
// varray rebuilt, the account's name bound to the new one. Every reader
// transaction checks the whole state: the balances add up, the varray holds
// each account number once, and each name reaches the account the varray
// holds. A reader that finds anything else leaves a report; no report, no
// process stuck, and the state sound at the end pass.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "crash_support.h"

namespace {

constexpr unsigned long ACCOUNTS = 8;
constexpr long START_BALANCE = 100;
constexpr long TOTAL = ACCOUNTS * START_BALANCE;

// The writer also kills itself at a random file operation of its commits
// now and then, so that some kills land while it writes the files in place.
bool killNowAndThen(oFaultInjection::points point) {
    static std::mt19937 random(static_cast<unsigned>(::getpid()));
    if (point != oFaultInjection::ALLOC && random() % 64 == 0) ::raise(SIGKILL);
    return false;
}

std::string accountName(unsigned long number) { return "account " + std::to_string(number); }

// What one read transaction finds wrong, or "" when the state is sound.
std::string checkState(d_Database &db) {
    d_Ref<Customer> hub(db.lookup_object("hub").get_oid());
    if (hub.is_null()) return "no hub";
    std::vector<oObjectId> byNumber(ACCOUNTS);
    long total = 0;
    unsigned long count = 0;
    d_Iterator<d_Ref<Person> > it = hub->friends.create_iterator();
    for (d_Ref<Person> element; it.next(element);) {
        d_Ref<Customer> account(element.get_oid());
        ++count;
        if (account->number >= ACCOUNTS) return "an account numbered " + std::to_string(account->number);
        if (byNumber[account->number].isValid()) return "account " + std::to_string(account->number) + " twice";
        byNumber[account->number] = account.get_oid();
        total += account->age;
    }
    if (count != ACCOUNTS) return std::to_string(count) + " accounts in the varray";
    if (total != TOTAL) return "the balances add up to " + std::to_string(total);
    for (unsigned long number = 0; number < ACCOUNTS; ++number) {
        d_Ref_Any named = db.lookup_object(accountName(number).c_str());
        if (!(named.get_oid() == byNumber[number]))
            return "the name of account " + std::to_string(number) + " is stale";
    }
    return "";
}

class ManyProcesses : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        createBusiness();
        d_Database db;
        db.open(path().c_str());
        d_Transaction tx;
        tx.begin();
        Customer *hub = new (&db, "Customer") Customer;
        hub->number = ACCOUNTS;
        db.set_object_name(d_Ref_Any(hub), "hub");
        for (unsigned long number = 0; number < ACCOUNTS; ++number) {
            Customer *account = new (&db, "Customer") Customer;
            account->number = number;
            account->age = START_BALANCE;
            hub->friends.insert_element(d_Ref<Person>(account));
            db.set_object_name(d_Ref_Any(account), accountName(number).c_str());
        }
        tx.commit();
        db.close();
        ::mkdir(reports().c_str(), 0700);
    }

    std::string reports() const { return dir.file("reports"); }
    const char *role = "process";

    // A child process with a fresh environment and its own open of the
    // database; what `work` returns is its exit status.
    pid_t start(const std::function<int(d_Database &)> &work) {
        std::fflush(nullptr);
        pid_t child = ::fork();
        if (child != 0) return child;
        ::alarm(60);  // a process stuck this long fails the test (killed by SIGALRM)
        int status = 3;
        try {
            oTalvor::deinit();
            oTalvor::init();
            d_Database db;
            db.set_busy_timeout(crash::emulated() ? 20000 : 5000);
            db.open(path().c_str());
            status = work(db);
        } catch (d_Error *error) {
            report(
                std::string("process failed: ") + error->what() +
                (error->get_detail() != nullptr ? std::string(" / ") + error->get_detail()->what() : std::string()));
            delete error;
        }
        ::_exit(status);
    }

    void report(const std::string &what) const {
        std::ofstream(reports() + "/" + std::to_string(::getpid()), std::ios::app) << role << ": " << what << "\n";
    }

    // Transfers and replacements until killed; a commit that waited too long
    // for the readers is given up and the next one tried.
    int writer(d_Database &db) {
        role = "writer";
        // Kills, not power losses: without syncing, more commits meet the readers.
        oJournal::setSyncMode(oJournal::SYNC_OFF);
        oFaultInjection::setHook(killNowAndThen);
        std::mt19937 random(static_cast<unsigned>(::getpid()));
        for (;;) {
            d_Transaction tx;
            tx.begin();
            d_Ref<Customer> hub(db.lookup_object("hub").get_oid());
            std::vector<d_Ref<Customer> > accounts(ACCOUNTS);
            for (unsigned long number = 0; number < ACCOUNTS; ++number)
                accounts[number] = d_Ref<Customer>(db.lookup_object(accountName(number).c_str()).get_oid());
            unsigned long from = random() % ACCOUNTS, to = random() % ACCOUNTS;
            long amount = static_cast<long>(random() % 20);
            accounts[from]->mark_modified();
            accounts[from]->age -= amount;
            accounts[to]->mark_modified();
            accounts[to]->age += amount;
            if (random() % 4 == 0) {
                unsigned long replaced = random() % ACCOUNTS;
                Customer *fresh = new (&db, "Customer") Customer;
                fresh->number = replaced;
                fresh->age = accounts[replaced]->age;
                d_Ref_Any(accounts[replaced]).delete_object();
                accounts[replaced] = d_Ref<Customer>(fresh);
                db.set_object_name(d_Ref_Any(fresh), accountName(replaced).c_str());
                hub->mark_modified();
                hub->friends.remove_all();
                for (const d_Ref<Customer> &account : accounts) hub->friends.insert_element(d_Ref<Person>(account));
            }
            try {
                tx.commit();
            } catch (d_Error *error) {
                bool busy = error->contains(d_Error_DatabaseLocked);
                if (!busy) report(std::string("commit failed: ") + error->what());
                delete error;
                tx.abort();
                if (!busy) return 1;
            }
        }
    }

    // Checks the state in one read transaction after another until killed
    // or `rounds` are done; a begin that waited too long is tried again.
    int reader(d_Database &db, unsigned long rounds) {
        role = "reader";
        for (unsigned long done = 0; done < rounds;) {
            d_Transaction tx;
            try {
                tx.begin();
            } catch (d_Error *error) {
                bool busy = error->contains(d_Error_DatabaseLocked);
                if (!busy) {
                    std::string chain;
                    for (const d_Error *e = error; e != nullptr; e = e->get_detail())
                        chain += std::string(e->what()) + " / ";
                    report("begin failed: " + chain);
                }
                delete error;
                if (!busy) return 1;
                continue;
            }
            std::string wrong = checkState(db);
            tx.commit();
            if (!wrong.empty()) {
                report(wrong);
                return 1;
            }
            ++done;
        }
        return 0;
    }

    static int waitFor(pid_t child) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }
};

TEST_F(ManyProcesses, ReadersSeeOnlyCommittedStatesWhileProcessesAreKilled) {
    const unsigned long readerCount = 3;
    const auto runFor = std::chrono::milliseconds(crash::emulated() ? 6000 : 3000);
    std::mt19937 random(20261213);
    pid_t writerPid = start([&](d_Database &db) { return writer(db); });
    std::vector<pid_t> readers;
    for (unsigned long i = 0; i < readerCount; ++i)
        readers.push_back(start([&](d_Database &db) { return reader(db, ~0ul); }));
    unsigned long kills = 0;
    auto started = std::chrono::steady_clock::now();
    auto restart = [&](unsigned long which) {
        if (which == readerCount) {
            writerPid = start([&](d_Database &db) { return writer(db); });
        } else {
            readers[which] = start([&](d_Database &db) { return reader(db, ~0ul); });
        }
    };
    while (std::chrono::steady_clock::now() - started < runFor) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
        // The writer that killed itself is started again.
        int status = 0;
        if (::waitpid(writerPid, &status, WNOHANG) == writerPid) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended: " << status;
            restart(readerCount);
        }
        unsigned long victim = random() % (readerCount + 1);
        pid_t pid = victim == readerCount ? writerPid : readers[victim];
        ::kill(pid, SIGKILL);
        EXPECT_EQ(100 + SIGKILL, waitFor(pid)) << "a process ended before it was killed";
        ++kills;
        restart(victim);
    }
    ::kill(writerPid, SIGKILL);
    EXPECT_EQ(100 + SIGKILL, waitFor(writerPid));
    for (pid_t pid : readers) {
        ::kill(pid, SIGKILL);
        EXPECT_EQ(100 + SIGKILL, waitFor(pid));
    }
    // Readers that finish their rounds beside no writer, after the last kill
    // left whatever it left: the first to begin recovers it.
    for (unsigned long i = 0; i < readerCount; ++i)
        readers[i] = start([&](d_Database &db) { return reader(db, 20); });
    for (pid_t pid : readers) EXPECT_EQ(0, waitFor(pid));
    std::printf("kills: %lu\n", kills);

    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(reports())) {
        std::ifstream in(entry.path());
        found.push_back(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    EXPECT_EQ(std::vector<std::string>{}, found);

    d_Database db;
    db.open(path().c_str());
    d_Transaction tx;
    tx.begin();
    EXPECT_EQ("", checkState(db));
    tx.commit();
    db.close();
}

}  // namespace
