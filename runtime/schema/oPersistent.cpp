#include "schema/oPersistent.h"

#include <cstring>

#include "core/d_Binary.h"
#include "schema/oInterface.h"

// A freshly built object is transient: no class, no transaction, a null
// identifier. Binding it to a transaction and a class is the object runtime's.
oPersistent::oPersistent()
    : state(TRANSIENT),
      isNew(true),
      transaction(nullptr),
      image(nullptr),
      interface(nullptr),
      pinned(false),
      oid{0, 0, 0, 0} {}

namespace {
// Grows the buffer to at least size bytes; the added bytes are zeroed so that
// a record never carries stale memory.
bool growZeroed(d_Binary &out, unsigned long size) {
    unsigned long length = out.getLength();
    if (length >= size) return true;
    if (!out.reserve(size)) return false;
    std::memset(out.data() + length, 0, size - length);
    return true;
}
}  // namespace

namespace {
// What the last failed decode of this thread met: the class being read, the
// member that did not decode (null: the record is shorter than the class's
// fixed part) and the record's length.
struct DecodeFailure {
    const oInterface *cls = nullptr;
    const oMember *member = nullptr;
    unsigned long length = 0;
};
thread_local DecodeFailure lastFailure;

bool failed(const oInterface *cls, const oMember *member, const d_Binary &in) {
    lastFailure = DecodeFailure{cls, member, in.getLength()};
    return false;
}
}  // namespace

void oPersistent::raiseDecodeFailure() {
    DecodeFailure failure = lastFailure;
    oStreamable::raiseUndecodable(failure.cls, failure.member, failure.length);
}

bool oPersistent::toStream(d_Binary &out, oInterface *iface) {
    if (iface == nullptr) iface = interface;
    if (iface == nullptr) return false;
    if (!growZeroed(out, iface->getStreamSize())) return false;
    oArray<oInterface *> &bases = iface->getBases();
    for (unsigned long i = 0; i < bases.getCount(); ++i) {
        if (!toStream(out, bases[i])) return false;
    }
    const char *self = reinterpret_cast<const char *>(this);
    oArray<oMember *> &members = iface->getMembers();
    for (unsigned long i = 0; i < members.getCount(); ++i) {
        if (!memberToStream(self, out, members[i], false)) return false;
    }
    return true;
}

bool oPersistent::fromStream(d_Binary &in, oInterface *iface) {
    if (iface == nullptr) iface = interface;
    if (iface == nullptr) return false;
    if (in.getLength() < iface->getStreamSize()) return failed(iface, nullptr, in);
    oArray<oInterface *> &bases = iface->getBases();
    for (unsigned long i = 0; i < bases.getCount(); ++i) {
        if (!fromStream(in, bases[i])) return false;
    }
    char *self = reinterpret_cast<char *>(this);
    oArray<oMember *> &members = iface->getMembers();
    for (unsigned long i = 0; i < members.getCount(); ++i) {
        // The member of this record is named, also when a part embedded in
        // it is what failed.
        if (!memberFromStream(self, in, members[i], false)) return failed(iface, members[i], in);
    }
    d_activate();
    return true;
}

namespace {
// The bytes of a member's value in a record: its slot, or for a described
// member the value its descriptor points at. False when they lie outside it.
bool valueBytes(const d_Binary &record, const oMember *member, const char *&bytes, unsigned long &length) {
    unsigned long size = record.getLength();
    unsigned long slot = member->getStreamOffset();
    oMember::types type = member->getType();
    if (oMember::isFixedSlot(type)) {
        length = member->getStreamSize();
        bytes = record.data() + slot;
        return slot <= size && length <= size - slot;
    }
    if (slot > size || oStreamable::DESCRIPTOR_SIZE > size - slot) return false;
    unsigned long offset = oLittleEndian::get32(record.data() + slot + oStreamable::DESCRIPTOR_OFFSET);
    length = oLittleEndian::get32(record.data() + slot + oStreamable::DESCRIPTOR_LENGTH);
    bytes = record.data() + offset;
    return offset <= size && length <= size - offset;
}

bool sameValue(const d_Binary &a, const d_Binary &b, const oMember *member) {
    const char *left = nullptr;
    const char *right = nullptr;
    unsigned long leftLength = 0;
    unsigned long rightLength = 0;
    bool leftFits = valueBytes(a, member, left, leftLength);
    bool rightFits = valueBytes(b, member, right, rightLength);
    if (!leftFits || !rightFits) return leftFits == rightFits;
    return leftLength == rightLength && std::memcmp(left, right, leftLength) == 0;
}
}  // namespace

const oMember *oPersistent::firstDifference(const d_Binary &a, const d_Binary &b, const oInterface *iface) {
    if (iface == nullptr) return nullptr;
    const oArray<oInterface *> &bases = iface->getBases();
    for (unsigned long i = 0; i < bases.getCount(); ++i) {
        if (const oMember *member = firstDifference(a, b, bases[i])) return member;
    }
    const oArray<oMember *> &members = iface->getMembers();
    for (unsigned long i = 0; i < members.getCount(); ++i) {
        const oMember *member = members[i];
        if (!member->isPersistent()) continue;
        if (!oMember::isFixedSlot(member->getType()) && !oMember::isDescribed(member->getType())) continue;
        if (!sameValue(a, b, member)) return member;
    }
    return nullptr;
}
