#include "database/oTalvor.h"

#include "storage/oJournal.h"

#include <csignal>
#include <cstddef>
#include <memory>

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
#include "schema/oClass.h"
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
    if (!oTalvor::isReady()) d_Error::raise(d_Error_NotInitialized);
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
    if (!registerSysClasses()) {
        stopManagers();
        d_Error::raise(d_Error_SystemInterfaces);
    }
    d_Transaction::setDeleteHook(&d_Database::forgetNamesOf);
    ready.store(true);
}

void oTalvor::deinit() {
    TALVOR_LOCK(_lock);
    if (!ready.load()) return;
    ready.store(false);
    d_Transaction::setDeleteHook(nullptr);
    stopManagers();
}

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
// Where the compiler put each registered member of a dictionary class, in
// registration order. sysClass registers "bases" first, at the place of the
// declared `properties`: the two varrays share one layout.
const unsigned long DATABASE_OFFSETS[] = {offsetof(sysDatabase, name),    offsetof(sysDatabase, id),
                                          offsetof(sysDatabase, classes), offsetof(sysDatabase, refSegs),
                                          offsetof(sysDatabase, dataSegs), offsetof(sysDatabase, db)};
const unsigned long CLASS_OFFSETS[] = {offsetof(sysClass, name),  offsetof(sysClass, id),
                                       offsetof(sysClass, mSize), offsetof(sysClass, pSize),
                                       offsetof(sysClass, properties), offsetof(sysClass, bases)};
const unsigned long PROPERTY_OFFSETS[] = {
    offsetof(sysProperty, name),    offsetof(sysProperty, id),    offsetof(sysProperty, mOffset),
    offsetof(sysProperty, mSize),   offsetof(sysProperty, pOffset), offsetof(sysProperty, pSize),
    offsetof(sysProperty, type),    offsetof(sysProperty, pers),  offsetof(sysProperty, items),
    offsetof(sysProperty, emb)};
const unsigned long SEGMENT_OFFSETS[] = {offsetof(sysSegment, id), offsetof(sysSegment, path)};
#pragma GCC diagnostic pop

void describeDatabase(oClass &cls) {
    cls.addProperty("name", M::tString, M::PERSISTENT);
    cls.addProperty("id", M::tUShort, M::PERSISTENT);
    cls.addProperty("classes", M::tObject, M::PERSISTENT, d_String("System::d_Varray"));
    cls.addProperty("refSegs", M::tObject, M::PERSISTENT, d_String("System::d_Varray"));
    cls.addProperty("dataSegs", M::tObject, M::PERSISTENT, d_String("System::d_Varray"));
    cls.addProperty("db", M::tPointer, M::TRANSIENT);
}

void describeClass(oClass &cls) {
    cls.addProperty("name", M::tString, M::PERSISTENT);
    cls.addProperty("id", M::tUShort, M::PERSISTENT);
    cls.addProperty("mSize", M::tULong, M::PERSISTENT);
    cls.addProperty("pSize", M::tULong, M::PERSISTENT);
    cls.addProperty("bases", M::tObject, M::PERSISTENT, d_String("System::d_Varray"));
    cls.addProperty("properties", M::tObject, M::PERSISTENT, d_String("System::d_Varray"));
}

void describeProperty(oClass &cls) {
    cls.addProperty("name", M::tString, M::PERSISTENT);
    cls.addProperty("id", M::tUShort, M::PERSISTENT);
    cls.addProperty("mOffset", M::tULong, M::PERSISTENT);
    cls.addProperty("mSize", M::tULong, M::PERSISTENT);
    cls.addProperty("pOffset", M::tULong, M::PERSISTENT);
    cls.addProperty("pSize", M::tULong, M::PERSISTENT);
    cls.addProperty("type", M::tUShort, M::PERSISTENT);
    cls.addProperty("pers", M::tBoolean, M::PERSISTENT);
    cls.addProperty("items", M::tULong, M::PERSISTENT);
    cls.addProperty("emb", M::tString, M::PERSISTENT);
}

void describeSegment(oClass &cls) {
    cls.addProperty("id", M::tUShort, M::PERSISTENT);
    cls.addProperty("path", M::tString, M::PERSISTENT);
}

struct SysClassEntry {
    const char *name;
    void (*describe)(oClass &cls);
    unsigned long size;
    unsigned long alignment;
    const unsigned long *offsets;
    unsigned long members;
};

template <unsigned long N>
constexpr unsigned long countOf(const unsigned long (&)[N]) {
    return N;
}

// In class id order, after the collection classes (ids 7 to 10).
const SysClassEntry SYS_CLASSES[] = {
    {"sysDatabase", describeDatabase, sizeof(sysDatabase), alignof(sysDatabase), DATABASE_OFFSETS,
     countOf(DATABASE_OFFSETS)},
    {"sysClass", describeClass, sizeof(sysClass), alignof(sysClass), CLASS_OFFSETS, countOf(CLASS_OFFSETS)},
    {"sysProperty", describeProperty, sizeof(sysProperty), alignof(sysProperty), PROPERTY_OFFSETS,
     countOf(PROPERTY_OFFSETS)},
    {"sysSegment", describeSegment, sizeof(sysSegment), alignof(sysSegment), SEGMENT_OFFSETS,
     countOf(SEGMENT_OFFSETS)},
};

// Objects are read and written at the registered offsets: a description
// that differs from the compiled class would corrupt memory.
bool matchesCompiled(const oClass &cls, const SysClassEntry &entry) {
    const oArray<oMember *> &members = cls.getMembers();
    if (cls.getEmbeddedSize() != entry.size || cls.getMemoryAlignment() != entry.alignment) return false;
    if (members.getCount() != entry.members) return false;
    for (unsigned long i = 0; i < entry.members; ++i) {
        if (members[i]->getMemoryOffset() != entry.offsets[i]) return false;
    }
    return true;
}
}  // namespace

bool oTalvor::registerSysClasses() {
    if (!oCollectionClasses::registerClasses()) return false;
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    for (const SysClassEntry &entry : SYS_CLASSES) {
        std::unique_ptr<oClass> cls(new oClass(entry.name));
        cls->makePersistent();
        entry.describe(*cls);
        if (!matchesCompiled(*cls, entry)) return false;
        if (!registry->registerInterface(oInterfaceManager::SYSTEM_DOMAIN, cls.get())) return false;
        cls.release();
    }
    return true;
}

d_Session *oTalvor::createSession(d_String name, void *(*function)(void *), void *argument,
                                  unsigned short detach) {
    requireReady();
    return oMemoryManager::create<d_Session>(name, function, argument, detach);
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

void oTalvor::setSyncMode(syncModes mode) {
    oJournal::setSyncMode(mode == SYNC_OFF ? oJournal::SYNC_OFF : oJournal::SYNC_FULL);
}

oTalvor::syncModes oTalvor::getSyncMode() {
    return oJournal::getSyncMode() == oJournal::SYNC_OFF ? SYNC_OFF : SYNC_FULL;
}

void oTalvor::setChangeCheck(bool on) { d_Transaction::setChangeCheck(on); }

bool oTalvor::getChangeCheck() { return d_Transaction::getChangeCheck(); }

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
