#include "RecordConverter.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "Bytes.h"
#include "SchemaFile.h"
#include "schema/oInterface.h"

namespace {
const unsigned long DESCRIPTOR = 8;
const unsigned long COLLECTION_RECORD = 24;
const unsigned long COLLECTION_CODE = 18;
const unsigned long COLLECTION_TOTAL = 20;
const std::uint16_t BLOCK_SIZE = 64;

// A stored number, integral or not, as exactly as its type holds it.
struct Number {
    bool integral;
    long long whole;
    double real;
};

Number readNumber(oMember::types type, const char *at) {
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(at);
    switch (type) {
        case oMember::tShort: return {true, static_cast<std::int16_t>(Bytes::get16(at)), 0};
        case oMember::tUShort: return {true, Bytes::get16(at), 0};
        case oMember::tLong: return {true, static_cast<std::int32_t>(Bytes::get32(at)), 0};
        case oMember::tULong: return {true, Bytes::get32(at), 0};
        case oMember::tOctet: return {true, bytes[0], 0};
        case oMember::tFloat: {
            std::uint32_t word = Bytes::get32(at);
            float value;
            std::memcpy(&value, &word, sizeof value);
            return {false, 0, value};
        }
        default: {
            std::uint64_t word = Bytes::get32(at) | static_cast<std::uint64_t>(Bytes::get32(at + 4)) << 32;
            double value;
            std::memcpy(&value, &word, sizeof value);
            return {false, 0, value};
        }
    }
}

std::string text(const Number &number) {
    if (number.integral) return std::to_string(number.whole);
    std::ostringstream out;
    out.precision(17);
    out << number.real;
    return out.str();
}

// The bytes of `number` as `type`; false when the type does not hold it exactly.
bool writeNumber(oMember::types type, const Number &number, std::string &out) {
    double real = number.integral ? static_cast<double>(number.whole) : number.real;
    if (type == oMember::tFloat || type == oMember::tDouble) {
        bool special = std::isnan(real) || std::isinf(real);
        if (type == oMember::tFloat) {
            float narrow = static_cast<float>(real);
            if (!special && static_cast<double>(narrow) != real) return false;
            std::uint32_t word;
            std::memcpy(&word, &narrow, sizeof word);
            out.assign(4, '\0');
            Bytes::put32(&out[0], word);
            return true;
        }
        if (number.integral && static_cast<long long>(real) != number.whole) return false;
        std::uint64_t word;
        std::memcpy(&word, &real, sizeof word);
        out.assign(8, '\0');
        Bytes::put32(&out[0], static_cast<std::uint32_t>(word));
        Bytes::put32(&out[4], static_cast<std::uint32_t>(word >> 32));
        return true;
    }
    long long whole = number.whole;
    if (!number.integral) {
        if (!(std::trunc(real) == real) || real < -2147483648.0 || real > 4294967295.0) return false;
        whole = static_cast<long long>(real);
    }
    long long least = 0, most = 0;
    unsigned long width = oMember::getStreamSize(type);
    if (type == oMember::tShort) least = -32768, most = 32767;
    if (type == oMember::tUShort) most = 65535;
    if (type == oMember::tLong) least = -2147483648LL, most = 2147483647LL;
    if (type == oMember::tULong) most = 4294967295LL;
    if (type == oMember::tOctet) most = 255;
    if (whole < least || whole > most) return false;
    out.assign(width, '\0');
    std::uint32_t bits = static_cast<std::uint32_t>(whole);
    for (unsigned long i = 0; i < width; ++i) out[i] = static_cast<char>(bits >> (8 * i) & 0xFF);
    return true;
}

std::string codeName(unsigned code) {
    if (code == 0) return "references or objects";
    std::string value = oMember::getTypeName(static_cast<oMember::types>(code & 0xFF));
    unsigned key = code >> 8;
    return key == 0 ? value : oMember::getTypeName(static_cast<oMember::types>(key)) + std::string(" -> ") + value;
}

// The element code a collection member declares: looked up on the class
// that declares the member, a base or the class itself.
unsigned declaredCode(const SchemaFile &schema, const oInterface *cls, const std::string &member) {
    if (cls == nullptr) return 0;
    const oArray<oMember *> &members = cls->getMembers();
    for (unsigned long i = 0; i < members.getCount(); ++i) {
        if (member == members[i]->getName().c_str()) return schema.elementCode(cls->getName().c_str(), member);
    }
    const oArray<oInterface *> &bases = cls->getBases();
    for (unsigned long i = 0; i < bases.getCount(); ++i) {
        unsigned code = declaredCode(schema, bases[i], member);
        if (code != 0) return code;
    }
    return 0;
}
}  // namespace

RecordConverter::RecordConverter(const MigrationPlan &plan, const ClassCatalog &catalog, const SchemaFile &schema)
    : plan(plan), catalog(catalog), schema(schema) {}

std::string RecordConverter::zeroValue(const ClassCatalog::Slot &slot) {
    switch (slot.type) {
        case oMember::tString: return std::string(1, '\0');
        case oMember::tObject: {
            if (!ClassCatalog::isCollection(slot))
                return slot.target == nullptr ? std::string() : zeroRecord(ClassCatalog::slotsOf(slot.target));
            std::string empty(COLLECTION_RECORD, '\0');
            Bytes::put16(&empty[0], BLOCK_SIZE);
            return empty;
        }
        default: return std::string();
    }
}

std::string RecordConverter::zeroRecord(const std::vector<ClassCatalog::Slot> &slots) {
    std::string out(ClassCatalog::recordSize(slots), '\0');
    for (const ClassCatalog::Slot &slot : slots) {
        if (!oMember::isDescribed(slot.type)) continue;
        std::string value = zeroValue(slot);
        Bytes::put32(out, slot.offset, static_cast<std::uint32_t>(out.size()));
        Bytes::put32(out, slot.offset + 4, static_cast<std::uint32_t>(value.size()));
        out += value;
    }
    return out;
}

std::string RecordConverter::number(const ClassCatalog::Slot &from, const ClassCatalog::Slot &to, const char *bytes,
                                    const oObjectId &who) const {
    Number value = readNumber(from.type, bytes);
    std::string out;
    if (!writeNumber(to.type, value, out))
        throw Misfit(catalog.identifier(who) + ": " + to.name + " = " + text(value) + " does not fit " +
                     oMember::getTypeName(to.type));
    return out;
}

void RecordConverter::checkTarget(const MigrationPlan::SlotMove &move, const ClassCatalog::Slot &slot,
                                  const char *bytes, const oObjectId &who) const {
    oObjectId oid = Bytes::getId(bytes);
    if (!oid.isValid()) return;
    const oInterface *cls = plan.newClassOf(oid.classId);
    if (ClassCatalog::derivesFrom(cls, move.target)) return;
    throw Misfit(catalog.identifier(who) + ": " + slot.name + " = " + catalog.identifier(oid) + ", which is not " +
                 (move.target != nullptr ? move.target->getName().c_str() : "a known class") + " or derived from it");
}

void RecordConverter::checkElements(const MigrationPlan::ClassPlan &cls, const ClassCatalog::Slot &slot,
                                    const std::string &value, const oObjectId &who) const {
    if (value.size() < COLLECTION_RECORD) return;  // damage: check tells it
    unsigned stored = Bytes::get16(value.data() + COLLECTION_CODE);
    std::uint32_t total = Bytes::get32(value.data() + COLLECTION_TOTAL);
    unsigned declared = declaredCode(schema, cls.newClass, slot.name);
    if (total == 0 || stored == declared) return;
    throw Misfit(catalog.identifier(who) + ": " + slot.name + " holds " + codeName(stored) +
                 ", the new schema declares " + codeName(declared) +
                 ": the element type of a collection does not change");
}

std::string RecordConverter::convert(const MigrationPlan::ClassPlan &cls, const char *record, unsigned long size,
                                     std::uint32_t recordNumber) const {
    const oObjectId who{1, 0, cls.id, recordNumber};
    if (size < ClassCatalog::recordSize(cls.oldSlots))
        throw Misfit(catalog.identifier(who) + ": the record is shorter than its fixed part");
    std::string out(ClassCatalog::recordSize(cls.newSlots), '\0');
    for (std::size_t i = 0; i < cls.newSlots.size(); ++i) {
        const ClassCatalog::Slot &slot = cls.newSlots[i];
        const MigrationPlan::SlotMove &move = cls.moves[i];
        const ClassCatalog::Slot *from = move.source < 0 ? nullptr : &cls.oldSlots[move.source];
        if (!oMember::isDescribed(slot.type)) {
            if (from == nullptr) continue;  // zero bytes
            const char *bytes = record + from->offset;
            if (move.fill == MigrationPlan::RETARGET) checkTarget(move, slot, bytes, who);
            std::string value =
                move.fill == MigrationPlan::NUMBER ? number(*from, slot, bytes, who) : std::string(bytes, slot.size);
            out.replace(slot.offset, slot.size, value);
            continue;
        }
        std::string value = zeroValue(slot);
        if (from != nullptr) {
            std::uint32_t offset = Bytes::get32(record + from->offset);
            std::uint32_t length = Bytes::get32(record + from->offset + 4);
            if (offset > size || length > size - offset)
                throw Misfit(catalog.identifier(who) + ": " + from->name + " lies outside the record");
            value.assign(record + offset, length);
            if (ClassCatalog::isCollection(slot)) checkElements(cls, slot, value, who);
        }
        Bytes::put32(out, slot.offset, static_cast<std::uint32_t>(out.size()));
        Bytes::put32(out, slot.offset + 4, static_cast<std::uint32_t>(value.size()));
        out += value;
    }
    return out;
}
