/*
 * Builds and reads the byte images of system dictionary records. Each record is a fixed part
 * followed by a variable part; a slot in the fixed part is an 8-byte descriptor, a 32-bit offset
 * then a 32-bit length, pointing into the variable part. The builders start from a zero-filled
 * fixed part and add each variable value with append(), so values lie in the order they are
 * appended, and withValues() rebuilds an existing record the same way. Collections are read and
 * written as chains of block records in the System segment, each block holding length-prefixed
 * elements and the identifier of the next block.
 */
#include "DictionaryRecords.h"

#include <stdexcept>

#include "Bytes.h"
#include "DatabaseFiles.h"
#include "schema/oDomain.h"
#include "schema/oInterface.h"
#include "schema/oInterfaceManager.h"
#include "schema/oMember.h"
#include "schema/oStreamable.h"

namespace {
const unsigned long HEAD = oCollectionClasses::COLLECTION_HEAD;
const unsigned long TAIL = oCollectionClasses::COLLECTION_TAIL;
const unsigned long TOTAL = oCollectionClasses::COLLECTION_TOTAL;
const unsigned long BLOCK_NEXT = oCollectionClasses::BLOCK_NEXT;
const unsigned long BLOCK_OFFSET = oCollectionClasses::BLOCK_ELEMENTS + oStreamable::DESCRIPTOR_OFFSET;
const unsigned long BLOCK_LENGTH = oCollectionClasses::BLOCK_ELEMENTS + oStreamable::DESCRIPTOR_LENGTH;
const unsigned long BLOCK_ELEMENTS = oCollectionClasses::BLOCK_FIXED_SIZE;
// Each fixed part ends just after its last descriptor: a property's slot at 33 runs to 41, a
// class's slot at 26 to 34, and a segment's slot at 2 to 10.
const unsigned long PROPERTY_FIXED = 41;
const unsigned long CLASS_FIXED = 34;
const unsigned long SEGMENT_FIXED = 10;

void putId(std::string &out, unsigned long at, const oObjectId &oid) {
    // From `at` on, byte 0 takes the valid flag, byte 1 the database, bytes 2 to 3 the class id
    // and bytes 4 to 7 the record number.
    out[at] = static_cast<char>(oid.valid);
    out[at + 1] = static_cast<char>(oid.database);
    Bytes::put16(&out[at + 2], oid.classId);
    Bytes::put32(out, at + 4, oid.record);
}

void put16(std::string &out, unsigned long at, unsigned long value) {
    Bytes::put16(&out[at], static_cast<std::uint16_t>(value));
}

void put32(std::string &out, unsigned long at, unsigned long value) {
    Bytes::put32(out, at, static_cast<std::uint32_t>(value));
}

// Appends a described value and points its slot at it.
void append(std::string &out, unsigned long slot, const std::string &value) {
    // The offset is the record's size before the value goes in, so it counts from the record's
    // start; a class record of 34 fixed bytes, for example, gets its name "A\0" at offset 34 with
    // length 2, and its next value at offset 36.
    put32(out, slot, out.size());
    put32(out, slot + 4, value.size());
    out += value;
}

// Names and paths are stored with their terminating zero byte, and the length counts it.
std::string text(const std::string &value) { return value + '\0'; }

std::string qualifiedName(const oInterface *cls, const std::string &domain) {
    // Without a class the name is empty, and the embedded slot then holds a lone zero byte.
    return cls == nullptr ? std::string() : domain + "::" + cls->getName().c_str();
}
}  // namespace

oObjectId DictionaryRecords::systemId(std::uint16_t classId, std::uint32_t number) {
    return oObjectId{1, 0, classId, number};
}

const DictionaryRecords::Layout DictionaryRecords::DATABASE{34, {0, 10, 18, 26}};
const DictionaryRecords::Layout DictionaryRecords::CLASS{CLASS_FIXED, {0, 18, 26}};
const DictionaryRecords::Layout DictionaryRecords::SEGMENT{SEGMENT_FIXED, {2}};

std::string DictionaryRecords::value(const char *record, unsigned long size, unsigned long slot) {
    // The slot's 8 bytes and the range they describe must both lie inside the record; the range
    // test subtracts rather than adds, so offset plus length cannot wrap.
    if (slot + 8 > size) throw std::runtime_error("a record of the system dictionary is shorter than its fixed part");
    std::uint32_t offset = Bytes::get32(record + slot);
    std::uint32_t length = Bytes::get32(record + slot + 4);
    if (offset > size || length > size - offset)
        throw std::runtime_error("a record of the system dictionary is damaged");
    return std::string(record + offset, length);
}

std::string DictionaryRecords::withValues(const char *record, unsigned long size, const Layout &layout,
                                          const std::map<unsigned long, std::string> &values) {
    if (size < layout.fixed)
        throw std::runtime_error("a record of the system dictionary is shorter than its fixed part");
    // Only the fixed part is copied; the variable part is laid out afresh from the values, so old
    // bytes that no slot describes are dropped and every offset is rewritten.
    std::string out(record, layout.fixed);
    for (unsigned long slot : layout.described) {
        auto replaced = values.find(slot);
        // Values that are not replaced are read from the original `record`, not from `out`, so the
        // growing copy never shifts what is read.
        append(out, slot, replaced != values.end() ? replaced->second : value(record, size, slot));
    }
    return out;
}

std::vector<DictionaryRecords::Block> DictionaryRecords::readChain(const DatabaseFiles &files,
                                                                   const char *collection) {
    std::vector<Block> chain;
    oObjectId block = Bytes::getId(collection + HEAD);
    std::uint32_t total = Bytes::get32(collection + TOTAL), counted = 0;
    while (block.isValid()) {
        // A chain with more blocks than the System segment has entries must revisit a block, so
        // the walk stops there instead of looping forever.
        if (chain.size() > files.entryCount(0)) throw std::runtime_error("a collection's chain of blocks loops");
        DatabaseFiles::Record record = files.record(0, block.record);
        if (record.state != DatabaseFiles::LIVE || record.size < BLOCK_ELEMENTS)
            throw std::runtime_error("a block of a collection cannot be read");
        chain.push_back(Block{block.record, {}});
        std::uint32_t at = Bytes::get32(record.payload + BLOCK_OFFSET);
        std::uint32_t length = Bytes::get32(record.payload + BLOCK_LENGTH);
        if (at > record.size || length > record.size - at)
            throw std::runtime_error("a block of a collection is damaged");
        // Each element is a 32-bit length followed by that many bytes; once fewer than four bytes
        // remain, the block ends.
        for (std::uint32_t end = at + length; at + 4 <= end;) {
            std::uint32_t size = Bytes::get32(record.payload + at);
            if (size > end - at - 4) throw std::runtime_error("a block of a collection is damaged");
            chain.back().elements.emplace_back(record.payload + at + 4, size);
            at += 4 + size;
            ++counted;
        }
        block = Bytes::getId(record.payload + BLOCK_NEXT);
    }
    // The elements counted over all blocks must equal the total that the collection record keeps.
    if (counted != total) throw std::runtime_error("a collection holds another number of elements than it counts");
    return chain;
}

DictionaryRecords::List DictionaryRecords::readList(const DatabaseFiles &files, const char *collection) {
    List list;
    for (const Block &block : readChain(files, collection)) {
        list.blocks.push_back(block.number);
        for (const std::string &element : block.elements) {
            // Every element of a reference list must be exactly one identifier's bytes.
            if (element.size() != Bytes::ID_SIZE)
                throw std::runtime_error("a list of the system dictionary is damaged");
            list.elements.push_back(Bytes::getId(element.data()));
        }
    }
    return list;
}

std::string DictionaryRecords::propertyRecord(const oMember *member, unsigned long index, const std::string &domain) {
    std::string out(PROPERTY_FIXED, '\0');
    append(out, 0, text(member->getName().c_str()));
    put16(out, 8, index);
    put32(out, 10, member->getMemoryOffset());
    put32(out, 14, member->getMemorySize());
    put32(out, 18, member->getStreamOffset());
    put32(out, 22, member->getStreamSize());
    put16(out, 26, member->getType());
    out[28] = member->getPersistence() != oMember::TRANSIENT ? 1 : 0;
    put32(out, 29, member->getItems() != 0 ? member->getItems() : 1);
    const oInterface *embedded = member->getEmbeddedInterface();
    // References and embedded classes of the database name its domain; the
    // System collections keep their own.
    std::string emb;
    // A class with no domain leaves the embedded name empty.
    if (embedded != nullptr && embedded->getDomain() != nullptr) {
        std::string own = embedded->getDomain()->getName().c_str();
        emb = own == oInterfaceManager::SYSTEM_DOMAIN ? own + "::" + embedded->getName().c_str()
                                                      : qualifiedName(embedded, domain);
    }
    append(out, 33, text(emb));
    return out;
}

std::string DictionaryRecords::classRecord(const oInterface *cls, std::uint16_t id, const std::string &properties,
                                           const std::string &bases) {
    std::string out(CLASS_FIXED, '\0');
    append(out, 0, text(cls->getName().c_str()));
    put16(out, 8, id);
    put32(out, 10, cls->getMemorySize());
    put32(out, 14, cls->getStreamSize());
    append(out, CLASS_PROPERTIES, properties);
    append(out, CLASS_BASES, bases);
    return out;
}

std::string DictionaryRecords::segmentRecord(std::uint16_t id, const std::string &path) {
    std::string out(SEGMENT_FIXED, '\0');
    put16(out, 0, id);
    append(out, SEGMENT_PATH, text(path));
    return out;
}

std::string DictionaryRecords::collectionRecord(const oObjectId &head, const oObjectId &tail, std::uint32_t total,
                                                std::uint16_t code) {
    std::string out(COLLECTION_SIZE, '\0');
    put16(out, oCollectionClasses::COLLECTION_BLOCK_SIZE, BLOCK_SIZE);
    // With no elements, the head and tail stay zero bytes.
    if (total != 0) {
        putId(out, HEAD, head);
        putId(out, TAIL, tail);
    }
    put16(out, oCollectionClasses::COLLECTION_CODE, code);
    put32(out, TOTAL, total);
    return out;
}

std::string DictionaryRecords::idBytes(const oObjectId &oid) {
    std::string bytes(Bytes::ID_SIZE, '\0');
    // An invalid identifier becomes ID_SIZE zero bytes rather than its own fields.
    if (oid.isValid()) putId(bytes, 0, oid);
    return bytes;
}

std::string DictionaryRecords::blockOf(const oObjectId &next, const std::vector<std::string> &elements) {
    std::string out(BLOCK_ELEMENTS, '\0');
    if (next.isValid()) putId(out, BLOCK_NEXT, next);
    // Elements start right after the block's fixed part; two identifiers, for example, give a
    // length of 2 × (4 + ID_SIZE).
    put32(out, BLOCK_OFFSET, BLOCK_ELEMENTS);
    std::size_t length = 0;
    for (const std::string &element : elements) length += 4 + element.size();
    put32(out, BLOCK_LENGTH, length);
    for (const std::string &element : elements) {
        Bytes::append32(out, static_cast<std::uint32_t>(element.size()));
        out += element;
    }
    return out;
}

std::string DictionaryRecords::blockRecord(const oObjectId &next, const std::vector<oObjectId> &elements) {
    std::vector<std::string> bytes;
    for (const oObjectId &element : elements) bytes.push_back(idBytes(element));
    return blockOf(next, bytes);
}
