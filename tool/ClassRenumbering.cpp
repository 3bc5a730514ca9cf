/*
 * Rewrites stored object identifiers whose class id changed, walking a record slot by slot as
 * ClassCatalog lays it out. The constructor builds the old-to-new id map from the plan. record
 * starts the walk, slots descends into embedded objects, and chain reads the block chains of
 * reference collections. Only mapAt changes bytes: record data is edited in place, while changed
 * collection blocks are handed back in `blocks` for the caller to store.
 */
#include "ClassRenumbering.h"

#include "Bytes.h"
#include "DictionaryRecords.h"
#include "MigrationPlan.h"
#include "SchemaFile.h"

namespace {
// An embedded collection whose data is not exactly this many bytes long is not followed into its
// block chain.
const unsigned long COLLECTION_RECORD = 24;
}  // namespace

ClassRenumbering::ClassRenumbering(const MigrationPlan &plan, const SchemaFile &declared,
                                   const DatabaseFiles &database)
    : schema(declared), files(database) {
    for (const MigrationPlan::ClassPlan &cls : plan.classes()) {
        // Only classes carried over from the old schema, kept, and given a different id get an
        // entry. New classes have no old objects. For example, dropping 101 out of 100..103 maps
        // 102->101 and 103->102.
        if (cls.oldClass != nullptr && !cls.dropped && cls.id != cls.oldId) moved[cls.oldId] = cls.id;
    }
}

oObjectId ClassRenumbering::map(const oObjectId &oid) const {
    // Only identifiers of this database's own objects (stored database 0) move.
    if (!oid.isValid() || oid.database != 0) return oid;
    auto found = moved.find(oid.classId);
    if (found == moved.end()) return oid;
    oObjectId mapped = oid;
    mapped.classId = found->second;
    return mapped;
}

bool ClassRenumbering::mapAt(char *at) const {
    oObjectId oid = Bytes::getId(at);
    oObjectId mapped = map(oid);
    // Comparing class ids is enough because map changes nothing else. The result tells chain
    // whether a block needs rewriting.
    if (mapped.classId == oid.classId) return false;
    std::string bytes = DictionaryRecords::idBytes(mapped);
    bytes.copy(at, bytes.size());
    return true;
}

void ClassRenumbering::record(const oInterface *cls, std::string &bytes, Blocks &blocks) const {
    // With no moved classes the walk is skipped and every record passes through unchanged.
    if (any()) slots(cls, bytes, 0, bytes.size(), blocks);
}

void ClassRenumbering::slots(const oInterface *cls, std::string &bytes, unsigned long base, unsigned long size,
                             Blocks &blocks) const {
    for (const ClassCatalog::Slot &slot : ClassCatalog::slotsOf(cls)) {
        // Slot offsets are relative to `base`, and a slot that would run past the `size` bytes of
        // this part is left alone.
        if (slot.offset + slot.size > size) continue;  // damage: check tells it
        char *at = &bytes[base + slot.offset];
        if (slot.type == oMember::tRef) {
            mapAt(at);
            continue;
        }
        if (slot.type != oMember::tObject) continue;
        // A tObject slot holds the offset and length of its data. The offset is relative to
        // `base`, the start of the part being read.
        std::uint32_t offset = Bytes::get32(at), length = Bytes::get32(at + 4);
        // Written as `length > size - offset` so that the sum cannot overflow; offset was already
        // checked against size.
        if (offset > size || length > size - offset) continue;
        int kind = ClassCatalog::collectionKind(slot.embedded);
        // An embedded plain object recurses with `base` moved to its data and `size` set to its
        // length, so nested offsets stay relative to their own part.
        if (kind == 0 && slot.target != nullptr)
            slots(slot.target, bytes, base + offset, length, blocks);
        else if (kind != 0 && length == COLLECTION_RECORD && schema.holdsReferences(cls, slot.name))
            chain(&bytes[base + offset], kind == 2, blocks);
    }
}

void ClassRenumbering::chain(const char *collection, bool dictionary, Blocks &blocks) const {
    // The blocks are read from the database files, not from `bytes`, so a rewritten block must
    // travel through `blocks`.
    std::vector<DictionaryRecords::Block> chain = DictionaryRecords::readChain(files, collection);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        bool changed = false;
        for (std::string &element : chain[i].elements) {
            // A dictionary's entry ends with its value's identifier.
            if (element.size() >= Bytes::ID_SIZE && (dictionary || element.size() == Bytes::ID_SIZE))
                changed = mapAt(&element[element.size() - Bytes::ID_SIZE]) || changed;
        }
        if (!changed) continue;
        // The rebuilt block carries the link to its successor: the next block's System identifier,
        // or a null identifier for the last block.
        oObjectId next = i + 1 < chain.size()
                             ? DictionaryRecords::systemId(ClassCatalog::BLOCK_CLASS, chain[i + 1].number)
                             : oObjectId{0, 0, 0, 0};
        blocks[chain[i].number] = DictionaryRecords::blockOf(next, chain[i].elements);
    }
}
