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

// The signal only marks the sessions: the process goes on, and each session
// raises 3801 once, at its next storage operation.
TEST(EnvironmentSignals, InterruptForcesAShutdownAtTheNextStorageOperation) {
    int status = inChild([] {
        oTalvor talvor;
        std::raise(SIGINT);
        oStorage storage;
        std::string text;
        if (kindOf([&] { storage.checkForShutdown(); }, &text) != d_Error_ShutdownForced) return 2;
        const std::string tail = " (signal code=5004).";
        if (text.size() < tail.size() || text.compare(text.size() - tail.size(), tail.size(), tail) != 0) return 3;
        if (kindOf([&] { storage.checkForShutdown(); }) != 0) return 4;  // raised once only
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "the interrupt ended the process";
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
