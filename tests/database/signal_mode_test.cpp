// What an interrupt does to the commit under way, with the environment's
// signal handler and with the signals left to the application.
#include <csignal>
#include <vector>

#include "database_support.h"

namespace {

volatile std::sig_atomic_t interrupts = 0;
void countInterrupt(int) { interrupts = interrupts + 1; }

struct SignalModeCase {
    const char *what;
    oTalvor::signalModes mode;
    long commitKind;          // of the commit after SIGINT, 0 when it succeeds
    int interruptsSeen;       // by the application's own handler
    const char *interrupted;  // the person stored by the commit after SIGINT
    const char *next;         // and by the commit after that
};

using SignalModeTest = DatabaseTest;

// The environment's handler turns the interrupt into a failed commit, and
// the commit after it goes through; left to the application, the interrupt
// reaches only its handler and the commit succeeds.
TEST_F(SignalModeTest, AnInterruptFailsTheNextCommitOnlyWhenTheEnvironmentCatchesIt) {
    createBusiness();
    const SignalModeCase cases[] = {
        {"caught", oTalvor::SIGNALS_CAUGHT, d_Error_TransactionCommit, 0, "ann", "bob"},
        {"left", oTalvor::SIGNALS_LEFT, 0, 1, "cid", "dan"},
    };
    for (const SignalModeCase &c : cases) {
        int status = inChild([&] {
            oTalvor::deinit();
            std::signal(SIGINT, &countInterrupt);
            oTalvor::init(c.mode);
            d_Database db;
            db.open(path().c_str());
            std::raise(SIGINT);
            std::vector<long> chain;
            if (kindOf([&] { storePerson(db, c.interrupted); }, &chain) != c.commitKind) return 1;
            if (c.commitKind != 0 && chain.back() != d_Error_ShutdownForced) return 4;  // the cause, last
            if (interrupts != c.interruptsSeen) return 2;
            if (kindOf([&] { storePerson(db, c.next); }) != 0) return 3;
            db.close();
            oTalvor::deinit();
            return 0;
        });
        EXPECT_EQ(0, status) << c.what;
    }
}

}  // namespace
