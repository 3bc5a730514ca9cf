#ifndef TALVOR_CORE_OFAULTINJECTION_H
#define TALVOR_CORE_OFAULTINJECTION_H

#include <atomic>

// A hook through which tests make chosen allocations and file operations
// fail, to check that every failure leaves sound files behind. Only tests set
// a hook; without one, the check before each operation is a single load.
class oFaultInjection {
public:
    // SYNC is msync of a mapping; WRITE a write to a file (a journal record
    // or changed pages written back); FLUSH an fsync or fdatasync.
    enum points { ALLOC, RESIZE, MAP, UNMAP, SYNC, WRITE, FLUSH };
    // Asked before each operation at a point; true makes that operation fail.
    using Hook = bool (*)(points point);

    static void setHook(Hook newHook) { hook.store(newHook); }
    static bool fails(points point) {
        Hook current = hook.load(std::memory_order_relaxed);
        return current != nullptr && current(point);
    }

private:
    static std::atomic<Hook> hook;
};

#endif
