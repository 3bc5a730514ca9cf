/*
 * Starts and stops the process-wide runtime environment. init brings up the four manager
 * singletons, registers the system classes, optionally takes the signals, installs the two
 * transaction hooks and only then sets the ready flag. deinit clears the flag first, then gives
 * back the signals, clears the hooks and stops the managers. Every entry point that needs a
 * running environment calls requireReady, so calls made outside init and deinit raise 3800. The
 * signal path is split in three: installSignal saves the replaced handlers, giveBackSignals
 * restores them, and catchSignal turns a signal into a code for the session manager.
 */
#include "database/oTalvor.h"

#include "storage/oJournal.h"

#include <csignal>
#include <cstddef>

#include "collections/oBlockChain.h"
#include "collections/oCollectionClasses.h"
#include "core/d_Error.h"
#include "database/d_Database.h"
#include "database/oSchema.h"
#include "core/oMemoryManager.h"
#include "core/oSingleton.h"
#include "objects/d_Session.h"
#include "objects/d_Transaction.h"
#include "objects/oObjectManager.h"
#include "objects/oSessionManager.h"
#include "schema/oInterfaceManager.h"
#include "schema/oSystemClass.h"

// Written only by init and deinit under _lock; being atomic lets requireReady read it without the
// lock.
std::atomic<bool> oTalvor::ready(false);
// Swapped with exchange, so a second installSignal or giveBackSignals finds the old value and does
// nothing; catchSignal reads it to decide whether to re-arm itself.
std::atomic<bool> oTalvor::signalsTaken(false);
#ifndef TALVOR_SINGLE_THREAD
oMutex oTalvor::_lock;
#endif

namespace {
// The signals the environment handles, in the order their handlers go in.
const int HANDLED_SIGNALS[] = {SIGABRT, SIGFPE, SIGILL, SIGINT, SIGSEGV, SIGTERM, SIGSTOP, SIGTSTP};
// Eight here; it also sizes replacedHandlers, so the two arrays stay index for index.
const std::size_t HANDLED_COUNT = sizeof(HANDLED_SIGNALS) / sizeof(HANDLED_SIGNALS[0]);

// The handlers the environment replaced when it took the signals, in the
// order of HANDLED_SIGNALS; SIG_ERR where the system refused a handler.
void (*replacedHandlers[HANDLED_COUNT])(int);

// Turns a signal into the code passed to the sessions: SIGSTOP and SIGTSTP both give the break
// code, and any other signal gives 0.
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

// Returning from the handler after one of these would run the faulting instruction again, so
// catchSignal ends the process for them.
bool isFault(int signal) { return signal == SIGSEGV || signal == SIGFPE || signal == SIGILL; }

// Used by every call that touches a manager, so calls while stopped raise 3800 instead of reaching
// a singleton that is not running.
void requireReady() {
    if (!oTalvor::isReady()) d_Error::raise(d_Error_NotInitialized);
}
}  // namespace

// A second call, from a second oTalvor for example, returns at the ready check without touching
// the handlers, even if it asks for another signal mode.
void oTalvor::init(signalModes signals) {
    TALVOR_LOCK(_lock);
    if (ready.load()) return;
    oSingleton<oInterfaceManager>::start();
    oSingleton<oCacheManager>::start();
    oSingleton<oObjectManager>::start();
    oSingleton<oSessionManager>::start();
    // The managers are stopped before the raise, and the signals and hooks are not yet taken, so a
    // failed start leaves nothing running and ready stays false.
    if (!registerSysClasses()) {
        stopManagers();
        d_Error::raise(d_Error_SystemInterfaces);
    }
    if (signals == SIGNALS_CAUGHT) installSignal();
    d_Transaction::setDeleteHook(&d_Database::forgetNamesOf);
    d_Transaction::setOwnedRecordsHook(&oBlockChain::deleteChainsOf);
    // Set last, so requireReady lets calls through only once the hooks and handlers are in place.
    ready.store(true);
}

void oTalvor::deinit() {
    TALVOR_LOCK(_lock);
    if (!ready.load()) return;
    // Cleared before the teardown, so calls checked by requireReady from here on raise instead of
    // reaching managers that are being stopped.
    ready.store(false);
    giveBackSignals();
    d_Transaction::setDeleteHook(nullptr);
    d_Transaction::setOwnedRecordsHook(nullptr);
    stopManagers();
}

oTalvor::signalModes oTalvor::getSignalMode() { return signalsTaken.load() ? SIGNALS_CAUGHT : SIGNALS_LEFT; }

void oTalvor::stopManagers() {
    oSingleton<oInterfaceManager>::shutdown();
    oSingleton<oObjectManager>::shutdown();
    oSingleton<oCacheManager>::shutdown();
    oSingleton<oSessionManager>::shutdown();
}

namespace {
using M = oMember;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The members of the dictionary classes, each where the compiler put it.
// sysClass registers "bases" first, at the place of the declared
// `properties`: the two varrays share one layout.
const oSystemClass::Member DATABASE_MEMBERS[] = {
    {"name", M::tString, M::PERSISTENT, nullptr, offsetof(sysDatabase, name)},
    {"id", M::tUShort, M::PERSISTENT, nullptr, offsetof(sysDatabase, id)},
    {"classes", M::tObject, M::PERSISTENT, "System::d_Varray", offsetof(sysDatabase, classes)},
    {"refSegs", M::tObject, M::PERSISTENT, "System::d_Varray", offsetof(sysDatabase, refSegs)},
    {"dataSegs", M::tObject, M::PERSISTENT, "System::d_Varray", offsetof(sysDatabase, dataSegs)},
    {"db", M::tPointer, M::TRANSIENT, nullptr, offsetof(sysDatabase, db)},
};
const oSystemClass::Member CLASS_MEMBERS[] = {
    {"name", M::tString, M::PERSISTENT, nullptr, offsetof(sysClass, name)},
    {"id", M::tUShort, M::PERSISTENT, nullptr, offsetof(sysClass, id)},
    {"mSize", M::tULong, M::PERSISTENT, nullptr, offsetof(sysClass, mSize)},
    {"pSize", M::tULong, M::PERSISTENT, nullptr, offsetof(sysClass, pSize)},
    {"bases", M::tObject, M::PERSISTENT, "System::d_Varray", offsetof(sysClass, properties)},
    {"properties", M::tObject, M::PERSISTENT, "System::d_Varray", offsetof(sysClass, bases)},
};
const oSystemClass::Member PROPERTY_MEMBERS[] = {
    {"name", M::tString, M::PERSISTENT, nullptr, offsetof(sysProperty, name)},
    {"id", M::tUShort, M::PERSISTENT, nullptr, offsetof(sysProperty, id)},
    {"mOffset", M::tULong, M::PERSISTENT, nullptr, offsetof(sysProperty, mOffset)},
    {"mSize", M::tULong, M::PERSISTENT, nullptr, offsetof(sysProperty, mSize)},
    {"pOffset", M::tULong, M::PERSISTENT, nullptr, offsetof(sysProperty, pOffset)},
    {"pSize", M::tULong, M::PERSISTENT, nullptr, offsetof(sysProperty, pSize)},
    {"type", M::tUShort, M::PERSISTENT, nullptr, offsetof(sysProperty, type)},
    {"pers", M::tBoolean, M::PERSISTENT, nullptr, offsetof(sysProperty, pers)},
    {"items", M::tULong, M::PERSISTENT, nullptr, offsetof(sysProperty, items)},
    {"emb", M::tString, M::PERSISTENT, nullptr, offsetof(sysProperty, emb)},
};
const oSystemClass::Member SEGMENT_MEMBERS[] = {
    {"id", M::tUShort, M::PERSISTENT, nullptr, offsetof(sysSegment, id)},
    {"path", M::tString, M::PERSISTENT, nullptr, offsetof(sysSegment, path)},
};
#pragma GCC diagnostic pop

// In class id order, after the collection classes (ids 7 to 10).
const oSystemClass SYS_CLASSES[] = {
    {"sysDatabase", true, nullptr, DATABASE_MEMBERS, sizeof(sysDatabase), alignof(sysDatabase)},
    {"sysClass", true, nullptr, CLASS_MEMBERS, sizeof(sysClass), alignof(sysClass)},
    {"sysProperty", true, nullptr, PROPERTY_MEMBERS, sizeof(sysProperty), alignof(sysProperty)},
    {"sysSegment", true, nullptr, SEGMENT_MEMBERS, sizeof(sysSegment), alignof(sysSegment)},
};
}  // namespace

// The && short-circuits, so the dictionary classes (ids 7 to 10) are registered only after all
// collection classes (0 to 6) are, which keeps the ids in order.
bool oTalvor::registerSysClasses() {
    return oCollectionClasses::registerClasses() && oSystemClass::registerAll(SYS_CLASSES);
}

d_Session *oTalvor::createSession(d_String name, void *(*function)(void *), void *argument, unsigned short detach) {
    requireReady();
    return oMemoryManager::create<d_Session>(name, function, argument, detach);
}

bool oTalvor::waitSessions(d_String name) {
    requireReady();
    oSessionManager *sessions = oSessionManager::getInstance();
    // An empty name, length 0, waits for every session instead of looking up one.
    return name.length() == 0 ? sessions->waitAll() : sessions->wait(name);
}

// The three cache settings pass through here, so each of them raises 3800 while the environment is
// stopped.
oCacheManager &oTalvor::cache() {
    requireReady();
    return *oCacheManager::getInstance();
}

void oTalvor::setCacheSize(unsigned long size) { cache().setSize(size); }

unsigned long oTalvor::getCacheSize() { return cache().getSize(); }

void oTalvor::setCachePolicy(oCacheManager::cachePolicies policy) { cache().setCachePolicy(policy); }

void oTalvor::setSyncMode(syncModes mode) {
    // Any mode other than SYNC_OFF maps to full sync. This does not call requireReady, so it also
    // works before the start.
    oJournal::setSyncMode(mode == SYNC_OFF ? oJournal::SYNC_OFF : oJournal::SYNC_FULL);
}

oTalvor::syncModes oTalvor::getSyncMode() {
    return oJournal::getSyncMode() == oJournal::SYNC_OFF ? SYNC_OFF : SYNC_FULL;
}

void oTalvor::setChangeCheck(bool on) { d_Transaction::setChangeCheck(on); }

bool oTalvor::getChangeCheck() { return d_Transaction::getChangeCheck(); }

void oTalvor::installSignal() {
    // Without the exchange guard, a second call would save catchSignal itself as the replaced
    // handler, and the original handler could never be restored.
    if (signalsTaken.exchange(true)) return;
    // The system refuses a handler for SIGSTOP (SIG_ERR); asking costs nothing.
    for (std::size_t i = 0; i < HANDLED_COUNT; ++i)
        replacedHandlers[i] = std::signal(HANDLED_SIGNALS[i], &oTalvor::catchSignal);
}

void oTalvor::giveBackSignals() {
    // The flag is cleared before the handlers go back, so a catchSignal already running sees false
    // and does not re-arm itself over a restored handler.
    if (!signalsTaken.exchange(false)) return;
    for (std::size_t i = 0; i < HANDLED_COUNT; ++i) {
        // A slot holds SIG_ERR when the system refused the handler, as for SIGSTOP; such a slot is
        // skipped, since there is nothing to put back.
        if (replacedHandlers[i] != SIG_ERR) std::signal(HANDLED_SIGNALS[i], replacedHandlers[i]);
    }
}

void oTalvor::catchSignal(int signal) {
    // The instance is null before the managers start or after they stop; then the signal is not
    // forwarded, but fault signals still end the process.
    if (oSessionManager::getInstance() != nullptr)
        oSessionManager::sendSignal(static_cast<int>(codeOfSignal(signal)));
    if (isFault(signal)) {
        // Blocked until this handler returns, then delivered with the default
        // action: for a real fault and for one sent by another process alike.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    // Re-armed for systems that reset a handler when it runs; not when the
    // application called it from a handler of its own.
    if (signalsTaken.load()) std::signal(signal, &oTalvor::catchSignal);
}
