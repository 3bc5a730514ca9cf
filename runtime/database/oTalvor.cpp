#include "database/oTalvor.h"

#include <csignal>

#include "core/d_Error.h"
#include "core/oSingleton.h"
#include "objects/d_Session.h"
#include "objects/oObjectManager.h"
#include "objects/oSessionManager.h"
#include "schema/oInterfaceManager.h"

std::atomic<bool> oTalvor::ready(false);
#ifndef TALVOR_SINGLE_THREAD
oMutex oTalvor::_lock;
#endif

namespace {
// The signals the environment handles, in the order their handlers go in.
const int HANDLED_SIGNALS[] = {SIGABRT, SIGFPE, SIGILL, SIGINT, SIGSEGV, SIGTERM, SIGSTOP, SIGTSTP};

long codeOfSignal(int signal) {
    switch (signal) {
        case SIGABRT: return d_Error_SignalAbort;
        case SIGSTOP:
        case SIGTSTP: return d_Error_SignalBreak;
        case SIGFPE: return d_Error_SignalFpe;
        case SIGILL: return d_Error_SignalIll;
        case SIGINT: return d_Error_SignalInt;
        case SIGSEGV: return d_Error_SignalSegv;
        case SIGTERM: return d_Error_SignalTerm;
        default: return 0;
    }
}

bool isFault(int signal) { return signal == SIGSEGV || signal == SIGFPE || signal == SIGILL; }

void requireReady() {
    if (!oTalvor::isReady()) throw new d_Error(d_Error_NotInitialized);
}
}  // namespace

void oTalvor::init() {
    TALVOR_LOCK(_lock);
    if (ready.load()) return;
    installSignal();
    oSingleton<oInterfaceManager>::start();
    oSingleton<oCacheManager>::start();
    oSingleton<oObjectManager>::start();
    oSingleton<oSessionManager>::start();
    registerSysClasses();
    ready.store(true);
}

void oTalvor::deinit() {
    TALVOR_LOCK(_lock);
    if (!ready.load()) return;
    ready.store(false);
    oSingleton<oInterfaceManager>::shutdown();
    oSingleton<oObjectManager>::shutdown();
    oSingleton<oCacheManager>::shutdown();
    oSingleton<oSessionManager>::shutdown();
}

// The system dictionary's classes join the System domain here once the
// dictionary exists.
void oTalvor::registerSysClasses() {}

d_Session *oTalvor::createSession(d_String name, void *(*function)(void *), void *argument,
                                  unsigned short detach) {
    requireReady();
    return new d_Session(name, function, argument, detach);
}

bool oTalvor::waitSessions(d_String name) {
    requireReady();
    oSessionManager *sessions = oSessionManager::getInstance();
    return name.length() == 0 ? sessions->waitAll() : sessions->wait(name);
}

oCacheManager &oTalvor::cache() {
    requireReady();
    return *oCacheManager::getInstance();
}

void oTalvor::setCacheSize(unsigned long size) { cache().setSize(size); }

unsigned long oTalvor::getCacheSize() { return cache().getSize(); }

void oTalvor::setCachePolicy(oCacheManager::cachePolicies policy) { cache().setCachePolicy(policy); }

void oTalvor::installSignal() {
    // The system refuses a handler for SIGSTOP; asking costs nothing.
    for (int signal : HANDLED_SIGNALS) std::signal(signal, &oTalvor::catchSignal);
}

void oTalvor::catchSignal(int signal) {
    if (oSessionManager::getInstance() != nullptr) oSessionManager::sendSignal(static_cast<int>(codeOfSignal(signal)));
    if (isFault(signal)) {
        // Blocked until this handler returns, then delivered with the default
        // action: for a real fault and for one sent by another process alike.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    installSignal();
}
