/*
 * Keeps a reference's identifier and pointer in step with the object it names. A process-wide
 * check, held atomically, decides whether a stored pointer may still be followed; livePointer
 * drops one that may not, and refresh and check_for_oid go through it before touching the object.
 * Binding to a new object that returns a tag marks the identifier UNNUMBERED, and refresh later
 * replaces it with the object's own identifier.
 */
#include "schema/oReference.h"

#include <atomic>
#include <cstring>

#include "core/oMemoryManager.h"
#include "schema/oPersistent.h"

namespace {
std::atomic<oReference::PointerCheck> pointerCheck{nullptr};
}  // namespace

void oReference::setPointerCheck(PointerCheck check) { pointerCheck.store(check); }

oPersistent *oReference::livePointer() {
    PointerCheck check = pointerCheck.load();
    if (ptr != nullptr && check != nullptr && !check(oid, ptr)) ptr = nullptr;
    return ptr;
}

oReference::oReference(oPersistent *object) : oid{0, 0, 0, 0}, ptr(nullptr) { bind(object); }

void oReference::bind(oPersistent *object) {
    if (object == nullptr) {
        clear();
        return;
    }
    ptr = object;
    oid = object->get_oid();
    // Record 0 of a new object is no number: the reference carries the
    // object's tag instead, so that it never names the stored record 0.
    if (std::uint32_t tag = object->referenceTag()) {
        oid.valid = UNNUMBERED;
        oid.record = tag;
    }
}

void oReference::setOid(unsigned char valid, unsigned char database, unsigned short classId, unsigned long record) {
    oid.valid = valid;
    oid.database = database;
    oid.classId = classId;
    oid.record = static_cast<std::uint32_t>(record);
}

void oReference::clear() {
    oid.valid = 0;
    ptr = nullptr;
}

void oReference::refresh() {
    if (livePointer() != nullptr) takeNumberOfLive();
}

void oReference::takeNumberOfLive() {
    // While the object is still NEW its identifier is left alone; check_for_oid takes it itself
    // once reserveIdentity succeeds.
    if (ptr->getState() == oPersistent::NEW) return;
    const oObjectId &held = ptr->get_oid();
    if (oid.valid == UNNUMBERED || held.record != oid.record) oid = held;
}

bool oReference::check_for_oid() {
    if (livePointer() == nullptr) return false;
    // Running refresh first means a reference whose object is no longer NEW returns false without
    // reserving anything.
    refresh();
    if (ptr->getState() != oPersistent::NEW) return false;
    if (!ptr->reserveIdentity()) return false;
    oid = ptr->get_oid();
    return true;
}

char *oReference::dump() const {
    d_String text = oid.toString();
    char *copy = oMemoryManager::createArray<char>(text.length() + 1);
    std::memcpy(copy, text.c_str(), text.length() + 1);
    return copy;
}
