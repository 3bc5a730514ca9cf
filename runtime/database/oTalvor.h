#ifndef TALVOR_DATABASE_OTALVOR_H
#define TALVOR_DATABASE_OTALVOR_H

#include <atomic>

#include "core/d_String.h"
#include "core/oMutex.h"
#include "objects/oCacheManager.h"

class d_Session;

// The process-wide environment of the runtime. Starting it brings up the
// schema registry, the object cache, the object manager and the session
// manager, registers the system classes, and installs the signal handler;
// nothing else of the runtime works before (3800). Applications construct one
// on the stack of main(): the first construction starts the environment and
// any destruction stops it.
class oTalvor {
public:
    oTalvor() { init(); }
    ~oTalvor() { deinit(); }
    oTalvor(const oTalvor &) = delete;
    oTalvor &operator=(const oTalvor &) = delete;

    // Starts what is not running yet; a second call while started does
    // nothing. Errors on the way pass out unchanged and leave it stopped.
    static void init();
    // Stops the managers; a call while stopped does nothing.
    static void deinit();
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

    static void installSignal();
    // The handler of the eight signals. It only records the signal for the
    // sessions (no lock, no allocation); a fault signal then ends the process
    // with its default action, since returning would fault again forever.
    static void catchSignal(int signal);

private:
    static oCacheManager &cache();
    static void stopManagers();

    static std::atomic<bool> ready;
#ifndef TALVOR_SINGLE_THREAD
    static oMutex _lock;  // serialises init and deinit
#endif
};

#endif
