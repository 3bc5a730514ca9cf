#include "objects/oSessionManager.h"

#include <algorithm>
#include <atomic>

#include "core/d_Error.h"
#include "core/oMemoryManager.h"
#include "core/oThread.h"
#include "objects/d_Ref_Any.h"
#include "objects/d_Session.h"
#include "storage/oStorage.h"

namespace {
// Storage operations raise a forced shutdown of the calling session through
// this check while the session manager runs.
void raisePendingShutdown() {
    oSessionManager *sessions = oSessionManager::getInstance();
    if (sessions == nullptr) return;
    d_Session *session = sessions->getActiveSession();
    if (session != nullptr) session->checkForShutdown();
}

// The checks that lower layers call back into while the session manager runs:
// installed when it starts, removed when it stops.
void setRuntimeChecks(bool running) {
    oStorage::setShutdownCheck(running ? &raisePendingShutdown : nullptr);
    oReference::setPointerCheck(running ? &d_Ref_Any::followable : nullptr);
}
}  // namespace

#ifndef TALVOR_SINGLE_THREAD

namespace {
// Bumped under a manager's lock by every change to the sessions it keeps,
// and when a manager goes: a thread's last answer holds while it is unchanged.
std::atomic<unsigned long> sessionsChanged{1};

// The calling thread's session as last found, so that the runtime, which asks
// for it several times per object it loads, takes the lock only after a change.
thread_local struct {
    unsigned long seen = 0;
    const oSessionManager *manager = nullptr;
    d_Session *session = nullptr;
} lastFound;
}  // namespace

oSessionManager::oSessionManager() {
    add(oMemoryManager::create<d_Session>("main"));
    setRuntimeChecks(true);
}

oSessionManager::~oSessionManager() {
    setRuntimeChecks(false);
    TALVOR_LOCK(lock);
    sessionsChanged.fetch_add(1, std::memory_order_acq_rel);
    sessions.deleteAll();
}

void oSessionManager::add(const d_Session *session) {
    TALVOR_LOCK(lock);
    sessionsChanged.fetch_add(1, std::memory_order_acq_rel);
    sessions.push_back(const_cast<d_Session *>(session));
}

void oSessionManager::remove(const d_Session *session) {
    TALVOR_LOCK(lock);
    sessionsChanged.fetch_add(1, std::memory_order_acq_rel);
    sessions.destroy(const_cast<d_Session *>(session));
}

// Only a session found is kept: a thread without one may be given one later
// without the sessions changing (a session's thread starts after it is added).
d_Session *oSessionManager::getActiveSession() {
    if (lastFound.manager == this && lastFound.seen == sessionsChanged.load(std::memory_order_acquire))
        return lastFound.session;
    TALVOR_LOCK(lock);
    for (d_Session *session : sessions) {
        if (!session->isCallers()) continue;
        lastFound.seen = sessionsChanged.load(std::memory_order_acquire);
        lastFound.manager = this;
        lastFound.session = session;
        return session;
    }
    return nullptr;
}

bool oSessionManager::isClaimed(d_Session *session) const {
    return std::find(claimed.begin(), claimed.end(), session) != claimed.end();
}

oSessionManager::Claim oSessionManager::claimByName(const d_String &name, d_Session *&session) {
    TALVOR_LOCK(lock);
    bool busy = false;
    for (d_Session *candidate : sessions) {
        if (!(candidate->getName() == name)) continue;
        if (candidate->isCallers()) return Claim::Own;
        if (isClaimed(candidate)) {
            busy = true;
            continue;
        }
        claimed.push_back(candidate);
        session = candidate;
        return Claim::Claimed;
    }
    return busy ? Claim::Busy : Claim::None;
}

oSessionManager::Claim oSessionManager::claimNextOther(const oVector<d_Session *> &done, d_Session *&session) {
    TALVOR_LOCK(lock);
    for (d_Session *candidate : sessions) {
        if (candidate->isCallers() || std::find(done.begin(), done.end(), candidate) != done.end()) continue;
        // Sessions are joined in order: one another waiter holds is waited out.
        if (isClaimed(candidate)) return Claim::Busy;
        claimed.push_back(candidate);
        session = candidate;
        return Claim::Claimed;
    }
    return Claim::None;
}

bool oSessionManager::joinClaimed(d_Session *session, bool collect) {
    bool joined = session->wait();
    TALVOR_LOCK(lock);
    claimed.destroy(session);
    if (joined && collect) sessions.destroy(session);
    return joined;
}

bool oSessionManager::wait(d_String name) {
    // The lock is never held while joining: the joined thread may need it.
    for (;;) {
        d_Session *session = nullptr;
        switch (claimByName(name, session)) {
            case Claim::None: return true;
            case Claim::Own: return false;
            case Claim::Busy:
                oThread::sleep(1);  // another waiter is collecting it
                continue;
            case Claim::Claimed: break;
        }
        if (!joinClaimed(session, true)) return false;
        delete session;  // no longer listed, and no one else holds it
    }
}

bool oSessionManager::waitAll() {
    oVector<d_Session *> done;
    for (;;) {
        d_Session *session = nullptr;
        switch (claimNextOther(done, session)) {
            case Claim::None: return true;
            case Claim::Busy: oThread::sleep(1); continue;
            default: break;
        }
        if (!joinClaimed(session, false)) return false;
        done.push_back(session);
    }
}

#else

oSessionManager::oSessionManager() : session(nullptr) {
    add(oMemoryManager::create<d_Session>("main"));
    setRuntimeChecks(true);
}

oSessionManager::~oSessionManager() {
    setRuntimeChecks(false);
    delete session;
}

void oSessionManager::add(const d_Session *added) {
    if (session != nullptr) d_Error::raise(d_Error_SessionSingleThread);
    session = const_cast<d_Session *>(added);
}

void oSessionManager::remove(const d_Session *removed) {
    if (session == removed) session = nullptr;
}

d_Session *oSessionManager::getActiveSession() { return session; }

bool oSessionManager::wait(d_String) { return true; }

bool oSessionManager::waitAll() { return true; }

#endif

// Lock-free: the signal handler calls it, and it may interrupt a thread that
// holds the session manager's lock.
void oSessionManager::sendSignal(int code) { d_Session::forceShutdownAll(code); }
