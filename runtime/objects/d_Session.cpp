#include "objects/d_Session.h"

#include <cxxabi.h>

#include "core/d_Error.h"
#include "core/oMemoryManager.h"
#include "core/oThread.h"
#include "objects/d_Transaction.h"
#include "objects/oSessionManager.h"

namespace {
// The latest shutdown broadcast: its code, and a generation that each session
// compares with the one it has acted on.
std::atomic<std::int32_t> broadcastCode(0);
std::atomic<std::uint32_t> broadcastGeneration(0);
static_assert(std::atomic<std::int32_t>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");
}  // namespace

d_Session::d_Session(d_String name)
    : name(name),
      transactions(64, -1),
      current(nullptr),
      thread(nullptr),
      function(nullptr),
      argument(nullptr),
      shutdownCode(0),
      seenBroadcast(broadcastGeneration.load()),
      joined(false) {
#ifndef TALVOR_SINGLE_THREAD
    thread = oMemoryManager::create<oThread>();
#endif
    oSessionManager *manager = oSessionManager::getInstance();
    if (manager != nullptr) manager->add(this);
}

d_Session::d_Session(d_String name, void *(*function)(void *), void *argument, unsigned short detach)
    : name(name),
      transactions(64, -1),
      current(nullptr),
      thread(nullptr),
      function(function),
      argument(argument),
      shutdownCode(0),
      seenBroadcast(broadcastGeneration.load()),
      joined(false) {
    start(detach);
}

#ifndef TALVOR_SINGLE_THREAD
void d_Session::start(unsigned short detach) {
    oSessionManager *manager = oSessionManager::getInstance();
    if (manager == nullptr) {
        thread = oMemoryManager::create<oThread>(flow, this, detach, 0);
        return;
    }
    // The new thread takes the same lock before it runs the function, so it
    // can only look for its session once `thread` names it.
    TALVOR_LOCK(manager->lock);
    manager->add(this);
    try {
        thread = oMemoryManager::create<oThread>(flow, this, detach, 0);
    } catch (d_Error *caught) {
        d_Error::Owned cause(caught);
        manager->remove(this);
        d_Error::raise(d_Error_SessionCreate, std::move(cause), " <", name, ">.");
    }
}
#else
void d_Session::start(unsigned short) {
    // Registering refuses every session but "main", before the function runs.
    oSessionManager *manager = oSessionManager::getInstance();
    if (manager != nullptr) manager->add(this);
    flow(this);
}
#endif

// Deleting an open transaction aborts it, and it leaves the list itself: the
// last one is taken each time, so each is deleted exactly once.
d_Session::~d_Session() {
    while (transactions.getCount() != 0) {
        d_Transaction *transaction = transactions[transactions.getCount() - 1];
        delete transaction;
        transactions.remove(transaction);
    }
    delete thread;
}

void d_Session::addTransaction(d_Transaction *transaction) {
    oMemoryManager::require(transactions.insert_i(transaction, transactions.getCount()));
    current = transaction;
}

void d_Session::removeTransaction(d_Transaction *transaction) {
    transactions.remove(transaction);
    current = transactions.last();
}

bool d_Session::wait() {
#ifndef TALVOR_SINGLE_THREAD
    // A thread the session did not start (handle 0) is not its to join.
    if (thread == nullptr || thread->getHandle() == 0) return false;
    if (!joined) joined = oThread::join(thread->getHandle());
    return joined;
#else
    return true;
#endif
}

bool d_Session::isCallers() const {
#ifndef TALVOR_SINGLE_THREAD
    return thread != nullptr && thread->getId() == oThread::self();
#else
    return true;
#endif
}

void *d_Session::flow(void *started) {
    d_Session *session = static_cast<d_Session *>(started);
#ifndef TALVOR_SINGLE_THREAD
    if (oSessionManager *manager = oSessionManager::getInstance()) {
        TALVOR_LOCK(manager->lock);  // wait until the constructor has recorded the thread
    }
#endif
    try {
        session->function(session->argument);
    } catch (d_Error *error) {
        delete error;
    } catch (abi::__forced_unwind &) {
        throw;  // a thread ending itself must unwind to its end
    } catch (...) {
    }
#ifndef TALVOR_SINGLE_THREAD
    oThread::exit(nullptr);
#endif
    return nullptr;
}

void d_Session::forceShutdown(int code) { shutdownCode = code; }

void d_Session::forceShutdownAll(int code) {
    broadcastCode.store(code);
    broadcastGeneration.fetch_add(1);
}

void d_Session::checkForShutdown() {
    std::int32_t code = shutdownCode.exchange(0);
    std::uint32_t generation = broadcastGeneration.load();
    if (code == 0 && generation != seenBroadcast) code = broadcastCode.load();
    seenBroadcast = generation;
    if (code == 0) return;
    d_Error::raise(d_Error_ShutdownForced, " (signal code=", static_cast<unsigned long>(static_cast<long>(code)),
                   ").");
}
