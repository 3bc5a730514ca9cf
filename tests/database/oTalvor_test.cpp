#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "core/d_Binary.h"
#include "core/d_Error.h"
#include "database/oTalvor.h"
#include "objects/d_Session.h"
#include "objects/oCacheManager.h"
#include "objects/oObjectManager.h"
#include "objects/oSessionManager.h"
#include "schema/oInterfaceManager.h"
#include "storage/oStorage.h"

namespace {

// Kind of the error the operation raised, 0 for none; its text goes to *text.
template <class Operation>
long kindOf(Operation operation, std::string *text = nullptr) {
    try {
        operation();
    } catch (d_Error *caught) {
        std::unique_ptr<d_Error> error(caught);
        if (text != nullptr) *text = error->what();
        return error->get_kind();
    }
    return 0;
}

bool managersRunning() {
    return oInterfaceManager::getInstance() != nullptr && oCacheManager::getInstance() != nullptr &&
           oObjectManager::getInstance() != nullptr && oSessionManager::getInstance() != nullptr;
}

// Runs `body` in a child process and returns its wait status; the child ends
// with the status `body` returns.
template <class Body>
int inChild(Body body) {
    pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(Environment, NestedObjectsStartOnceAndAnyDestructionStops) {
    ASSERT_FALSE(oTalvor::isReady());
    {
        oTalvor outer;
        EXPECT_TRUE(oTalvor::isReady());
        EXPECT_TRUE(managersRunning());
        oCacheManager *cache = oCacheManager::getInstance();
        {
            oTalvor inner;  // already started: changes nothing
            EXPECT_EQ(oCacheManager::getInstance(), cache);
        }
        EXPECT_FALSE(oTalvor::isReady());
        EXPECT_FALSE(managersRunning());
    }
    EXPECT_FALSE(oTalvor::isReady());
}

TEST(Environment, NothingWorksBeforeItStarts) {
    ASSERT_FALSE(oTalvor::isReady());
    bool ran = false;
    struct Flag {
        static void *set(void *flag) {
            *static_cast<bool *>(flag) = true;
            return nullptr;
        }
    };
    EXPECT_EQ(kindOf([&] { oTalvor::createSession("worker", &Flag::set, &ran, 0); }), d_Error_NotInitialized);
    EXPECT_EQ(kindOf([] { oTalvor::setCacheSize(10); }), d_Error_NotInitialized);
    EXPECT_EQ(kindOf([] { oTalvor::getCacheSize(); }), d_Error_NotInitialized);
    EXPECT_EQ(kindOf([] { oTalvor::waitSessions(""); }), d_Error_NotInitialized);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(managersRunning());
}

TEST(Environment, SettingsReachTheCache) {
    oTalvor talvor;
    EXPECT_EQ(oTalvor::getCacheSize(), 512u);
    oCacheManager *cache = oCacheManager::getInstance();
    for (std::uint32_t record = 0; record < 20; ++record) {
        cache->addAvailableObject(oObjectId{1, 0, 100, record}, new d_Binary("x", 1), false, nullptr);
    }
    oTalvor::setCacheSize(10);
    EXPECT_EQ(oTalvor::getCacheSize(), 10u);
    EXPECT_EQ(cache->getUnpinnedCount() + cache->getPinnedCount(), 10u);
    oTalvor::setCachePolicy(oCacheManager::POLICY_PIN);
    EXPECT_EQ(cache->getCachePolicy(), oCacheManager::POLICY_PIN);
    oTalvor::setTransMaxObjs(100);
    EXPECT_EQ(oTalvor::getTransMaxObjs(), 0u);
}

#ifndef TALVOR_SINGLE_THREAD
TEST(Environment, SessionsRunAndAreCollectedByName) {
    oTalvor talvor;
    std::atomic<int> runs(0);
    auto count = [](void *counter) -> void * {
        ++*static_cast<std::atomic<int> *>(counter);
        return nullptr;
    };
    oTalvor::createSession("worker", count, &runs, 0);
    oTalvor::createSession("worker", count, &runs, 0);
    EXPECT_TRUE(oTalvor::waitSessions("worker"));
    EXPECT_EQ(runs.load(), 2);
}
#endif

struct StopSignal {
    int signal;
    const char *code;  // as the forced shutdown's message ends
};
const StopSignal STOP_SIGNALS[] = {{SIGINT, " (signal code=5004)."}, {SIGTERM, " (signal code=5006)."}};

// 0 when the next storage operation raises 3801 ending with `code`, once.
int forcedShutdownStatus(const char *code) {
    oStorage storage;
    std::string text;
    if (kindOf([&] { storage.checkForShutdown(); }, &text) != d_Error_ShutdownForced) return 2;
    const std::string tail = code;
    if (text.size() < tail.size() || text.compare(text.size() - tail.size(), tail.size(), tail) != 0) return 3;
    if (kindOf([&] { storage.checkForShutdown(); }) != 0) return 4;  // raised once only
    return 0;
}

// How often the application's own handler ran.
volatile std::sig_atomic_t ownHandlerRuns = 0;
void countSignal(int) { ownHandlerRuns = ownHandlerRuns + 1; }
void forwardSignal(int signal) {
    countSignal(signal);
    oTalvor::catchSignal(signal);
}

// By default the signal only marks the sessions: the process goes on, and
// each session raises 3801 once, at its next storage operation.
TEST(EnvironmentSignals, InterruptAndTerminateForceAShutdownAtTheNextStorageOperation) {
    for (const StopSignal &stop : STOP_SIGNALS) {
        int status = inChild([&stop] {
            oTalvor talvor;
            if (oTalvor::getSignalMode() != oTalvor::SIGNALS_CAUGHT) return 5;
            std::raise(stop.signal);
            return forcedShutdownStatus(stop.code);
        });
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << stop.signal << " ended the process";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "signal " << stop.signal;
    }
}

// Left to the application, a signal reaches its own handler and the storage
// goes on; without a handler the default action ends the process at once.
TEST(EnvironmentSignals, LeftToTheApplicationTheyReachItsHandlerOrEndTheProcess) {
    for (const StopSignal &stop : STOP_SIGNALS) {
        int handled = inChild([&stop] {
            std::signal(stop.signal, &countSignal);
            oTalvor talvor(oTalvor::SIGNALS_LEFT);
            if (oTalvor::getSignalMode() != oTalvor::SIGNALS_LEFT) return 5;
            std::raise(stop.signal);
            if (ownHandlerRuns != 1) return 6;
            oStorage storage;
            return static_cast<int>(kindOf([&] { storage.checkForShutdown(); }) != 0);
        });
        ASSERT_TRUE(WIFEXITED(handled)) << "signal " << stop.signal;
        EXPECT_EQ(WEXITSTATUS(handled), 0) << "signal " << stop.signal;

        int unhandled = inChild([&stop] {
            oTalvor talvor(oTalvor::SIGNALS_LEFT);
            std::raise(stop.signal);
            return 0;  // returning here would mean the environment took the signal
        });
        ASSERT_TRUE(WIFSIGNALED(unhandled)) << "signal " << stop.signal;
        EXPECT_EQ(WTERMSIG(unhandled), stop.signal);
    }
}

// An application handler may still ask for the forced shutdown, and stays the
// handler of its signal.
TEST(EnvironmentSignals, AnApplicationHandlerCanForwardTheSignal) {
    int status = inChild([] {
        std::signal(SIGTERM, &forwardSignal);
        oTalvor talvor(oTalvor::SIGNALS_LEFT);
        std::raise(SIGTERM);
        int shutdown = forcedShutdownStatus(" (signal code=5006).");
        if (shutdown != 0) return shutdown;
        std::raise(SIGTERM);
        return ownHandlerRuns == 2 ? 0 : 6;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The environment holds the signals while it runs: stopped, it gives the
// application its handler back, and a later start takes the signal again.
TEST(EnvironmentSignals, StoppingGivesTheReplacedHandlersBack) {
    int status = inChild([] {
        std::signal(SIGINT, &countSignal);
        oTalvor::init();
        std::raise(SIGINT);
        if (ownHandlerRuns != 0) return 5;
        oTalvor::deinit();
        if (oTalvor::getSignalMode() != oTalvor::SIGNALS_LEFT) return 6;
        std::raise(SIGINT);
        if (ownHandlerRuns != 1) return 7;
        oTalvor talvor;
        std::raise(SIGINT);
        if (ownHandlerRuns != 1) return 8;
        return forcedShutdownStatus(" (signal code=5004).");
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(EnvironmentSignals, AFaultSignalEndsTheProcessWithItsDefaultAction) {
    for (int signal : {SIGSEGV, SIGFPE, SIGILL}) {
        int status = inChild([signal] {
            oTalvor talvor;
            std::raise(signal);
            return 0;  // returning here would mean the fault was swallowed
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal;
        EXPECT_EQ(WTERMSIG(status), signal);
    }
}

}  // namespace
