/*
 * Rebuilds a record from an old class layout into a new one. In the fixed part each slot sits at
 * its offset, and a described slot holds a 4-byte offset and a 4-byte length into a variable part
 * appended after it. convert walks the new slots in order, taking each value from its old slot
 * through the plan's moves or using the zero value. A value that cannot be carried over is refused
 * with Misfit.
 */
#include "RecordConverter.h"

#include <cstdint>
#include <cstring>

#include "Bytes.h"
#include "DictionaryRecords.h"
#include "NumberCodec.h"
#include "SchemaFile.h"
#include "schema/oInterface.h"
#include "schema/oStreamable.h"

namespace {
const unsigned long DESCRIPTOR = oStreamable::DESCRIPTOR_SIZE;
const unsigned long COLLECTION_RECORD = oCollectionClasses::COLLECTION_RECORD_SIZE;
const unsigned long COLLECTION_CODE = oCollectionClasses::COLLECTION_CODE;
const unsigned long COLLECTION_TOTAL = oCollectionClasses::COLLECTION_TOTAL;

// The low byte names the value type and a nonzero high byte names the key type, giving "key ->
// value"; code 0 is what references and objects record.
std::string codeName(unsigned code) {
    if (code == 0) return "references or objects";
    std::string value = oMember::getTypeName(static_cast<oMember::types>(code & 0xFF));
    unsigned key = code >> 8;
    return key == 0 ? value : oMember::getTypeName(static_cast<oMember::types>(key)) + std::string(" -> ") + value;
}

}  // namespace

RecordConverter::RecordConverter(const MigrationPlan &plan, const ClassCatalog &catalog, const SchemaFile &schema)
    : plan(plan), catalog(catalog), schema(schema) {}

std::string RecordConverter::zeroValue(const ClassCatalog::Slot &slot) {
    switch (slot.type) {
        // The zero string is one NUL byte, an empty string with its terminator.
        case oMember::tString: return std::string(1, '\0');
        case oMember::tObject: {
            // A member held by value gets a zero record of its own class, built recursively; with
            // no target class it has no bytes.
            if (!ClassCatalog::isCollection(slot))
                return slot.target == nullptr ? std::string() : zeroRecord(ClassCatalog::slotsOf(slot.target));
            // An empty collection is a zeroed collection record with only its block size set.
            std::string empty(COLLECTION_RECORD, '\0');
            Bytes::put16(&empty[oCollectionClasses::COLLECTION_BLOCK_SIZE], DictionaryRecords::BLOCK_SIZE);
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
        // Each described slot points at the current end of the output, so values follow in slot
        // order. For example, with a 16-byte fixed part whose first described slot is a string,
        // the slot gets offset 16 and length 1, and the output grows to 17.
        Bytes::put32(out, slot.offset, static_cast<std::uint32_t>(out.size()));
        Bytes::put32(out, slot.offset + 4, static_cast<std::uint32_t>(value.size()));
        out += value;
    }
    return out;
}

std::string RecordConverter::number(const ClassCatalog::Slot &from, const ClassCatalog::Slot &to, const char *bytes,
                                    const oObjectId &who) const {
    NumberCodec::Number value = NumberCodec::read(from.type, bytes);
    std::string out;
    if (!NumberCodec::write(to.type, value, out))
        throw Misfit(catalog.identifier(who) + ": " + to.name + " = " + NumberCodec::text(value) + " does not fit " +
                     oMember::getTypeName(to.type));
    return out;
}

void RecordConverter::checkTarget(const MigrationPlan::SlotMove &move, const ClassCatalog::Slot &slot,
                                  const char *bytes, const oObjectId &who) const {
    oObjectId oid = Bytes::getId(bytes);
    // An id that is not valid is carried over unchecked.
    if (!oid.isValid()) return;
    const oInterface *cls = plan.newClassOf(oid.classId);
    // The referenced object's class is looked up among the plan's new classes and must derive from
    // the member's new target.
    if (ClassCatalog::derivesFrom(cls, move.target)) return;
    throw Misfit(catalog.identifier(who) + ": " + slot.name + " = " + catalog.identifier(oid) + ", which is not " +
                 (move.target != nullptr ? move.target->getName().c_str() : "a known class") + " or derived from it");
}

void RecordConverter::checkElements(const MigrationPlan::ClassPlan &cls, const ClassCatalog::Slot &slot,
                                    const std::string &value, const oObjectId &who) const {
    if (value.size() < COLLECTION_RECORD) return;  // damage: check tells it
    unsigned stored = Bytes::get16(value.data() + COLLECTION_CODE);
    std::uint32_t total = Bytes::get32(value.data() + COLLECTION_TOTAL);
    unsigned declared = schema.elementCode(cls.newClass, slot.name);
    // A collection with a zero total is accepted whatever code it records.
    if (total == 0 || stored == declared) return;
    throw Misfit(catalog.identifier(who) + ": " + slot.name + " holds " + codeName(stored) +
                 ", the new schema declares " + codeName(declared) +
                 ": the element type of a collection does not change");
}

std::vector<std::string> RecordConverter::droppedCollections(const MigrationPlan::ClassPlan &cls, const char *record,
                                                             unsigned long size) const {
    // Old slots that no move reads from are the dropped ones.
    std::vector<bool> kept(cls.oldSlots.size(), false);
    for (const MigrationPlan::SlotMove &move : cls.moves) {
        if (move.source >= 0) kept[move.source] = true;
    }
    std::vector<std::string> dropped;
    for (std::size_t i = 0; i < cls.oldSlots.size(); ++i) {
        const ClassCatalog::Slot &slot = cls.oldSlots[i];
        if (kept[i] || !ClassCatalog::isCollection(slot)) continue;
        std::uint32_t offset = Bytes::get32(record + slot.offset);
        std::uint32_t length = Bytes::get32(record + slot.offset + 4);
        // Testing offset <= size first lets length be compared with size - offset without
        // overflow; entries out of bounds or empty are skipped.
        if (offset <= size && length <= size - offset && length > 0) dropped.emplace_back(record + offset, length);
    }
    return dropped;
}

std::string RecordConverter::convert(const MigrationPlan::ClassPlan &cls, const char *record, unsigned long size,
                                     std::uint32_t recordNumber) const {
    // who is used only to name the object in Misfit messages.
    const oObjectId who{1, 0, cls.id, recordNumber};
    // The whole old fixed part must lie within the record before any slot is read from it.
    if (size < ClassCatalog::recordSize(cls.oldSlots))
        throw Misfit(catalog.identifier(who) + ": the record is shorter than its fixed part");
    std::string out(ClassCatalog::recordSize(cls.newSlots), '\0');
    for (std::size_t i = 0; i < cls.newSlots.size(); ++i) {
        const ClassCatalog::Slot &slot = cls.newSlots[i];
        // moves is indexed in step with newSlots; a negative source marks a member with no old
        // slot.
        const MigrationPlan::SlotMove &move = cls.moves[i];
        const ClassCatalog::Slot *from = move.source < 0 ? nullptr : &cls.oldSlots[move.source];
        if (!oMember::isDescribed(slot.type)) {
            // A new fixed-size member keeps the zero bytes the output was created with.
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
            // This is the same overflow-free bounds test as in droppedCollections, but here an
            // entry outside the record refuses the object.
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
