#ifndef TALVOR_DATABASE_OTALVOR_H
#define TALVOR_DATABASE_OTALVOR_H

#include <atomic>

#include "core/d_String.h"
#include "core/oMutex.h"
#include "objects/oCacheManager.h"

class d_Session;

// The process-wide environment of the runtime. Starting it brings up the
// schema registry, the object cache, the object manager and the session
// manager, registers the system classes, and (unless asked not to) installs
// the signal handler; nothing else of the runtime works before (3800).
// Applications construct one on the stack of main(): the first construction
// starts the environment and any destruction stops it.
class oTalvor {
public:
    // What the environment does with the signals while it runs.
    // SIGNALS_CAUGHT: its handler takes the eight signals it knows, and a
    // signal marks every session for a forced shutdown (3801 at its next
    // storage operation) while the process goes on. SIGNALS_LEFT: no handler
    // is installed; the application's own handlers or the default actions
    // stay, so SIGINT and SIGTERM end the process at once unless the
    // application handles them.
    enum signalModes { SIGNALS_CAUGHT = 0, SIGNALS_LEFT = 1 };

    oTalvor() { init(); }
    explicit oTalvor(signalModes signals) { init(signals); }
    ~oTalvor() { deinit(); }
    oTalvor(const oTalvor &) = delete;
    oTalvor &operator=(const oTalvor &) = delete;

    // Starts what is not running yet; a second call while started does
    // nothing, whatever its mode. Errors on the way pass out unchanged and
    // leave it stopped.
    static void init(signalModes signals = SIGNALS_CAUGHT);
    // Stops the managers and gives back the signal handlers that were in
    // place before the start; a call while stopped does nothing.
    static void deinit();
    // SIGNALS_CAUGHT while the environment's handler holds the signals.
    static signalModes getSignalMode();
    static bool isReady() { return ready.load(); }
    // The eleven classes of the System domain with their fixed ids: the
    // collections (0 to 6), then the database dictionary (7 to 10). False
    // when one cannot be registered or its description does not match the
    // compiled class.
    static bool registerSysClasses();

    // A new session running function(argument) on its own thread; 3800 when
    // the environment is not started.
    static d_Session *createSession(d_String name, void *(*function)(void *), void *argument, unsigned short detach);
    // Waits for the sessions of that name, or for all of them when the name
    // is empty.
    static bool waitSessions(d_String name);

    // Settings of the running environment (3800 when it is stopped).
    static void setCacheSize(unsigned long size);
    static unsigned long getCacheSize();
    static void setCachePolicy(oCacheManager::cachePolicies policy);
    // How a commit reaches the disk. SYNC_FULL (the default): a commit that
    // returned survives a power loss. SYNC_OFF: no file is synced, which
    // suits bulk loads; a commit stays all or nothing when the process is
    // stopped, but a power loss may lose or damage recent commits. One
    // setting for the process, which may be chosen before the start.
    enum syncModes { SYNC_FULL = 0, SYNC_OFF = 1 };
    static void setSyncMode(syncModes mode);
    static syncModes getSyncMode();
    // Whether commits catch a held object changed without mark_modified()
    // (1024) instead of dropping the change; see d_Transaction::setChangeCheck.
    static void setChangeCheck(bool on);
    static bool getChangeCheck();
    // Accepted and without effect: a transaction holds any number of objects.
    static void setTransMaxObjs(unsigned long) {}
    static unsigned long getTransMaxObjs() { return 0; }

    // Installs the handler for the eight signals, as a start in
    // SIGNALS_CAUGHT does, keeping the handlers it replaces until the
    // environment stops; nothing when it holds the signals already.
    static void installSignal();
    // The handler of the eight signals. It only records the signal for the
    // sessions (no lock, no allocation); a fault signal then ends the process
    // with its default action, since returning would fault again forever. A
    // handler of the application's own (SIGNALS_LEFT) may call it to ask for
    // the same forced shutdown.
    static void catchSignal(int signal);

private:
    static oCacheManager &cache();
    static void stopManagers();
    // Puts back the handlers installSignal replaced.
    static void giveBackSignals();

    static std::atomic<bool> ready;
    static std::atomic<bool> signalsTaken;  // read by the handler: lock-free
#ifndef TALVOR_SINGLE_THREAD
    static oMutex _lock;  // serialises init and deinit
#endif
};

#endif
