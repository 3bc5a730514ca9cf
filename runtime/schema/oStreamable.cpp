#include "schema/oStreamable.h"

#include <cstring>

#include "core/d_Error.h"
#include "schema/oInterface.h"

// Fixed-size values are copied between objects and records as the host's own
// bytes; records are little-endian, so the host must be too.
static_assert(oLittleEndian::HOST_IS_LITTLE_ENDIAN, "records hold host bytes and are little-endian");

namespace {
// The open id of the database whose records this thread streams; -1 for none.
thread_local int recordDatabase = -1;

oObjectId toStored(oObjectId oid) {
    if (recordDatabase >= 0 && oid.database == recordDatabase) oid.database = oStreamable::STORED_OWN_DATABASE;
    return oid;
}

// A stored id other than 0 names another database, which records cannot
// name (see typeToStream): it reads as a database that is never open, so
// following it fails instead of reaching an object of whatever database has
// that open id now.
void fromStored(oObjectId &oid) {
    if (recordDatabase < 0 || !oid.isValid()) return;
    oid.database = oid.database == oStreamable::STORED_OWN_DATABASE ? static_cast<std::uint8_t>(recordDatabase)
                                                                    : oStreamable::OTHER_DATABASE;
}

// Open ids differ between processes and with the order databases are
// opened in, so a record that named another database by its open id would
// name a different one later.
[[noreturn]] void raiseOtherDatabase(const oObjectId &oid) {
    d_Error::raise(d_Error_RefOtherDatabase, ": the reference names object ", oid.toString(), " of open database ",
                   static_cast<unsigned long>(oid.database), ", the record belongs to open database ",
                   static_cast<unsigned long>(recordDatabase), ".");
}

bool isContainerOrObject(oMember::types type) {
    return type == oMember::tArray || type == oMember::tVector || type == oMember::tObject;
}

// True when [offset, offset + length) lies inside a buffer of `size` bytes.
bool fits(unsigned long offset, unsigned long length, unsigned long size) {
    return offset <= size && length <= size - offset;
}
}  // namespace

oStreamable::DatabaseScope::DatabaseScope(unsigned char openId) : previous(recordDatabase) {
    recordDatabase = openId;
}

oStreamable::DatabaseScope::~DatabaseScope() { recordDatabase = previous; }

namespace {
// Writes len bytes at pos. A member's slot lies within the fixed part the
// record was given room for before its members are written: it is copied
// there straight: nothing grows, so no source can move (memmove still
// copes with one inside the record).
bool putSlot(d_Binary &out, unsigned long pos, const char *src, unsigned long len) {
    if (len <= out.getLength() && pos <= out.getLength() - len) {
        std::memmove(out.data() + pos, src, len);
        return true;
    }
    return out.set(src, pos, len);
}

// Writes the member's descriptor: its value of `length` bytes is appended
// at the end of the record right after.
bool describe(d_Binary &out, const oMember *member, unsigned long length) {
    char descriptor[oStreamable::DESCRIPTOR_SIZE];
    oLittleEndian::put32(descriptor + oStreamable::DESCRIPTOR_OFFSET, static_cast<std::uint32_t>(out.getLength()));
    oLittleEndian::put32(descriptor + oStreamable::DESCRIPTOR_LENGTH, static_cast<std::uint32_t>(length));
    return putSlot(out, member->getStreamOffset(), descriptor, oStreamable::DESCRIPTOR_SIZE);
}
}  // namespace

bool oStreamable::memberToStream(const char *object, d_Binary &out, oMember *member, bool) {
    if (member == nullptr || !member->isPersistent()) return true;
    oMember::types type = member->getType();
    const char *value = object + member->getMemoryOffset();
    // Plain values and byte buffers go straight into the record; the others
    // (references, containers, embedded objects) are encoded aside first.
    if (oMember::isFixedSlot(type) && type != oMember::tRef)
        return putSlot(out, member->getStreamOffset(), value, oMember::getStreamSize(type));
    if (type == oMember::tString || type == oMember::tBinary) {
        const d_Binary *buffer = reinterpret_cast<const d_Binary *>(value);
        if (!describe(out, member, buffer->getLength())) return false;
        return buffer->getLength() == 0 || out.set(buffer->data(), out.getLength(), buffer->getLength());
    }
    d_Binary bytes;
    if (oMember::isFixedSlot(type)) {
        if (!typeToStream(value, bytes, type, nullptr)) return false;
        return out.set(bytes.data(), member->getStreamOffset(), bytes.getLength());
    }
    if (!oMember::isDescribed(type)) return true;  // tNone, tParam, tPointer: no bytes
    // An embedded object whose interface is unknown has no object to write
    // at its offset: it gets an empty value.
    bool known = type != oMember::tObject || member->getEmbeddedInterface() != nullptr;
    if (known && !typeToStream(value, bytes, type, member->getEmbeddedInterface())) return false;
    if (!describe(out, member, known ? bytes.getLength() : 0)) return false;
    return !known || out.set(bytes.data(), out.getLength(), bytes.getLength());
}

bool oStreamable::memberFromStream(char *object, d_Binary &in, oMember *member, bool) {
    if (member == nullptr || !member->isPersistent()) return true;
    return memberValueFromStream(object + member->getMemoryOffset(), in, member);
}

bool oStreamable::memberValueFromStream(char *value, d_Binary &in, oMember *member) {
    return memberValueFromStream(value, in.data(), in.getLength(), member);
}

bool oStreamable::memberValueFromStream(char *value, const char *record, unsigned long size, oMember *member) {
    oMember::types type = member->getType();
    unsigned long slot = member->getStreamOffset();
    if (oMember::isFixedSlot(type)) {
        if (!fits(slot, member->getStreamSize(), size)) return false;
        return typeFromStream(value, record + slot, type, member->getStreamSize(), nullptr);
    }
    if (!oMember::isDescribed(type)) return true;
    if (!fits(slot, DESCRIPTOR_SIZE, size)) return false;
    unsigned long offset = oLittleEndian::get32(record + slot + DESCRIPTOR_OFFSET);
    unsigned long length = oLittleEndian::get32(record + slot + DESCRIPTOR_LENGTH);
    if (!fits(offset, length, size)) return false;
    if (type == oMember::tObject && member->getEmbeddedInterface() == nullptr) return true;
    return typeFromStream(value, record + offset, type, length, member->getEmbeddedInterface());
}

void oStreamable::raiseUnnumberedReference(const oObjectId &oid) {
    d_Error::raise(d_Error_RefUnnumbered, " (database ", static_cast<unsigned long>(oid.database), ", class ",
                   static_cast<unsigned long>(oid.classId),
                   "): its object is no longer held, and the reference never learnt the record number it got.");
}

void oStreamable::raiseUndecodable(const oInterface *cls, const oMember *member, unsigned long length) {
    d_Error::raise(d_Error_RecordDamaged, [&](d_Error &error) {
        if (member != nullptr)
            error << ": member <" << member->getName() << ">";
        else
            error << ": the fixed part";
        if (cls != nullptr) error << " of class <" << cls->getName() << ">";
        error << " lies outside the record of " << length << " bytes or is malformed.";
    });
}

bool oStreamable::typeToStream(const char *value, d_Binary &out, oMember::types type, oInterface *iface) {
    out.clear();
    if (type == oMember::tRef) {
        oReference *reference = reinterpret_cast<oReference *>(const_cast<char *>(value));
        const oObjectId &named = reference->get_oid();
        // One read from a record as naming another database is written back
        // as it reads: it stays a reference that reaches nothing.
        if (recordDatabase >= 0 && named.isValid() && named.database != recordDatabase &&
            named.database != oStreamable::OTHER_DATABASE)
            raiseOtherDatabase(named);
        // A reference to a new object gets its identifier before it is written.
        reference->check_for_oid();
        if (reference->is_unnumbered()) oStreamable::raiseUnnumberedReference(reference->get_oid());
        // A null reference is written as eight zero bytes.
        const oObjectId oid = reference->get_oid().isValid() ? toStored(reference->get_oid()) : oObjectId{0, 0, 0, 0};
        return out.set(reinterpret_cast<const char *>(&oid), 0, sizeof(oObjectId));
    }
    if (oMember::isFixedSlot(type)) return out.set(value, 0, oMember::getStreamSize(type));
    if (type == oMember::tString || type == oMember::tBinary) {
        const d_Binary *buffer = reinterpret_cast<const d_Binary *>(value);
        return out.set(buffer->data(), 0, buffer->getLength());
    }
    if (isContainerOrObject(type)) {
        oStreamable *streamable = reinterpret_cast<oStreamable *>(const_cast<char *>(value));
        d_Binary scratch;
        if (!streamable->toStream(scratch, iface)) return false;
        return out.set(scratch.data(), 0, scratch.getLength());
    }
    return true;
}

bool oStreamable::typeFromStream(char *value, const char *bytes, oMember::types type, unsigned long length,
                                 oInterface *iface) {
    if (type == oMember::tBoolean) {
        // Any non-zero byte is true; a bool must never hold another value.
        if (length < 1) return false;
        *reinterpret_cast<bool *>(value) = bytes[0] != 0;
        return true;
    }
    if (oMember::isFixedSlot(type)) {
        unsigned long slot = oMember::getStreamSize(type);
        if (length < slot) return false;
        std::memcpy(value, bytes, slot);
        if (type == oMember::tRef) fromStored(*reinterpret_cast<oObjectId *>(value));
        return true;
    }
    if (type == oMember::tString) {
        // The text ends at the first NUL, which must lie inside the value.
        if (length == 0 || std::memchr(bytes, 0, length) == nullptr) return false;
        *reinterpret_cast<d_String *>(value) = bytes;
        return true;
    }
    if (type == oMember::tBinary) {
        d_Binary *buffer = reinterpret_cast<d_Binary *>(value);
        buffer->clear();
        return buffer->set(bytes, 0, length);
    }
    if (isContainerOrObject(type)) {
        d_Binary scratch(bytes, length);
        return reinterpret_cast<oStreamable *>(value)->fromStream(scratch, iface);
    }
    return true;
}
