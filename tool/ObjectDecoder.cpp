/*
 * Decodes records by walking the slots that a class description yields. slotValue reads each slot
 * as a reference, as a fixed value, or through an offset and length descriptor as a variable value
 * that described turns into text, bytes, a list, an embedded object or a collection. A collection
 * follows its chain of blocks in segment 0, and blockElements parses each block's length-prefixed
 * elements through element or guessedElement. Problems, references and walked blocks pile up
 * across calls until clear(), while slot lists stay cached for the decoder's life.
 */
#include "ObjectDecoder.h"

#include <cstring>
#include <set>

#include "Bytes.h"
#include "ValuePrinter.h"
#include "collections/oCollectionClasses.h"
#include "schema/oStreamable.h"

namespace {
// The exact size of a collection record, the fixed part of a block, and the length prefix before
// each stored element.
const unsigned long COLLECTION_RECORD = oCollectionClasses::COLLECTION_RECORD_SIZE;
const unsigned long BLOCK_HEADER = oCollectionClasses::BLOCK_FIXED_SIZE;
const unsigned long LENGTH_SIZE = oStreamable::ELEMENT_LENGTH_SIZE;

std::string stateText(const DatabaseFiles::Record &record) {
    switch (record.state) {
        case DatabaseFiles::DELETED: return "is deleted";
        case DatabaseFiles::RESERVED: return "has no record";
        case DatabaseFiles::LIVE: return "is live";
        // Any other state, a missing entry among them, carries the reason the record could not be
        // read.
        default: return "cannot be read: " + record.problem;
    }
}
}  // namespace

ObjectDecoder::ObjectDecoder(const DatabaseFiles &files, const ClassCatalog &catalog)
    : files(files), catalog(catalog) {}

// slotCache is left as it is; only what the decodes noted is forgotten.
void ObjectDecoder::clear() {
    found.clear();
    met.clear();
    walked.clear();
}

const std::vector<ClassCatalog::Slot> &ObjectDecoder::slotsOf(const oInterface *cls) {
    auto known = slotCache.find(cls);
    if (known != slotCache.end()) return known->second;
    // A std::map keeps references to its values valid across insertions, so the returned list
    // stays usable while other classes are cached.
    return slotCache[cls] = ClassCatalog::slotsOf(cls);
}

Value ObjectDecoder::problem(const std::string &where, const std::string &what) {
    // The "where: what" form is what ObjectChecker::settle splits back apart.
    found.push_back(where + ": " + what);
    return Value::unreadable(what);
}

Value ObjectDecoder::decode(const oInterface *cls, const char *bytes, unsigned long size, const std::string &where) {
    const std::vector<ClassCatalog::Slot> &slots = slotsOf(cls);
    unsigned long fixed = ClassCatalog::recordSize(slots);
    // recordSize gives the size of the fixed part the slots span; a shorter record is rejected
    // before any slot is read.
    if (size < fixed) {
        return problem(where, "the record has " + std::to_string(size) + " bytes, fewer than the " +
                                  std::to_string(fixed) + " of its fixed part");
    }
    Value object;
    object.kind = Value::OBJECT;
    for (const ClassCatalog::Slot &slot : slots) {
        // These slot types give no member of the value.
        if (slot.type == oMember::tNone || slot.type == oMember::tParam || slot.type == oMember::tPointer) continue;
        object.fields.emplace_back(slot.name, slotValue(slot, bytes, size, where + "." + slot.name));
    }
    return object;
}

Value ObjectDecoder::fixedValue(oMember::types type, const char *at) {
    Value value;
    switch (type) {
        case oMember::tShort:
            value.kind = Value::INTEGER;
            value.integer = static_cast<std::int16_t>(Bytes::get16(at));
            return value;
        case oMember::tUShort:
            value.kind = Value::UNSIGNED;
            value.natural = Bytes::get16(at);
            return value;
        case oMember::tLong:
            value.kind = Value::INTEGER;
            value.integer = static_cast<std::int32_t>(Bytes::get32(at));
            return value;
        case oMember::tULong:
            value.kind = Value::UNSIGNED;
            value.natural = Bytes::get32(at);
            return value;
        case oMember::tFloat: {
            std::uint32_t word = Bytes::get32(at);
            float number;
            std::memcpy(&number, &word, sizeof number);
            value.kind = Value::REAL;
            value.real = number;
            // A float keeps 9 in digits, the count of significant digits that tells any two floats
            // apart; a double leaves digits as Value sets it.
            value.digits = 9;
            return value;
        }
        case oMember::tDouble: {
            std::uint64_t word = Bytes::get32(at) | static_cast<std::uint64_t>(Bytes::get32(at + 4)) << 32;
            std::memcpy(&value.real, &word, sizeof value.real);
            value.kind = Value::REAL;
            return value;
        }
        case oMember::tChar: return Value::ofText(Value::CHARACTER, std::string(at, 1));
        case oMember::tOctet:
            value.kind = Value::UNSIGNED;
            value.natural = static_cast<unsigned char>(*at);
            return value;
        case oMember::tBoolean:
            value.kind = Value::BOOLEAN;
            value.flag = *at != 0;
            return value;
        default: return Value::none();
    }
}

Value ObjectDecoder::slotValue(const ClassCatalog::Slot &slot, const char *bytes, unsigned long size,
                               const std::string &where) {
    const char *at = bytes + slot.offset;
    if (slot.type == oMember::tRef) return reference(Bytes::getId(at), slot.target, where);
    if (oMember::isFixedSlot(slot.type)) return fixedValue(slot.type, at);
    std::uint32_t offset = Bytes::get32(at);
    std::uint32_t length = Bytes::get32(at + 4);
    // offset is tested first so that size - offset cannot wrap, and length is compared with the
    // room left instead of adding the two: with size 40, offset 36 and length 8, 8 > 4 and the
    // slot is reported.
    if (offset > size || length > size - offset) {
        return problem(where, "its " + std::to_string(length) + " bytes at offset " + std::to_string(offset) +
                                  " lie outside the " + std::to_string(size) + "-byte record");
    }
    return described(slot, bytes + offset, length, where);
}

Value ObjectDecoder::described(const ClassCatalog::Slot &slot, const char *value, unsigned long length,
                               const std::string &where) {
    switch (slot.type) {
        case oMember::tString: {
            const void *end = length == 0 ? nullptr : std::memchr(value, 0, length);
            if (end == nullptr) return problem(where, "the string has no terminating NUL");
            // The runtime takes all the stored bytes: a NUL inside them would
            // cut the text it compares and writes back.
            unsigned long nul = static_cast<const char *>(end) - value;
            // The first NUL must be the last stored byte: "ab" stored in 3 bytes has it at byte 2
            // and passes, while the 4 bytes a, NUL, b, NUL stop at byte 1.
            if (nul != length - 1) {
                return problem(where, "the string's " + std::to_string(length) + " stored bytes hold a NUL at byte " +
                                          std::to_string(nul) + ", before their end");
            }
            return Value::ofText(Value::STRING, std::string(value, nul));
        }
        case oMember::tBinary: return Value::ofText(Value::BINARY, std::string(value, length));
        case oMember::tArray:
        case oMember::tVector: {
            Value list;
            list.kind = Value::LIST;
            for (unsigned long at = 0; at < length;) {
                // Each element is a 32-bit length and then that many bytes; the test subtracts
                // instead of adding, so a huge length cannot wrap past the end. These elements
                // carry no type code, so element guesses their kind.
                if (length - at < LENGTH_SIZE || Bytes::get32(value + at) > length - at - LENGTH_SIZE) {
                    return problem(where, "the elements overrun their " + std::to_string(length) + " bytes");
                }
                unsigned long size = Bytes::get32(value + at);
                list.items.push_back(element(value + at + LENGTH_SIZE, size, 0, where));
                at += LENGTH_SIZE + size;
            }
            return list;
        }
        case oMember::tObject: {
            // An embedded collection is read as its collection record. An embedded object with no
            // described class is kept as bytes, an empty one is null, and any other is decoded as
            // a record that starts at the value.
            int kind = ClassCatalog::collectionKind(slot.embedded);
            if (kind != 0) return collection(value, length, kind, where);
            if (slot.target == nullptr) return Value::ofText(Value::BINARY, std::string(value, length));
            if (length == 0) return Value::none();
            return decode(slot.target, value, length, where);
        }
        default: break;
    }
    return Value::ofText(Value::BINARY, std::string(value, length));
}

Value ObjectDecoder::reference(const oObjectId &oid, const oInterface *expected, const std::string &where) {
    // A null identifier gives NONE and is not recorded, so only real identifiers reach
    // references().
    if (!oid.isValid()) return Value::none();
    met.push_back(Reference{oid, expected, where});
    return Value::ofText(Value::REFERENCE, catalog.identifier(oid));
}

Value ObjectDecoder::element(const char *bytes, unsigned long length, unsigned code, const std::string &where) {
    oMember::types type = static_cast<oMember::types>(code);
    if (code == 0) return guessedElement(bytes, length, where);
    // Fixed types must have exactly their stream size; a tRef code skips this branch and falls
    // through to the problem at the end.
    if (oMember::isFixedSlot(type) && type != oMember::tRef) {
        if (length != oMember::getStreamSize(type)) {
            return problem(where, "an element of type " + ClassCatalog::typeName(type, "") + " has " +
                                      std::to_string(length) + " bytes");
        }
        return fixedValue(type, bytes);
    }
    if (type == oMember::tString) {
        // Zero length is tested first, so bytes + length - 1 is never formed for an empty run;
        // memchr finds the first NUL, which must be the last byte.
        if (length == 0 || std::memchr(bytes, 0, length) != bytes + length - 1) {
            return problem(where, "a string element does not end in its only NUL");
        }
        return Value::ofText(Value::STRING, std::string(bytes, length - 1));
    }
    if (type == oMember::tBinary) return Value::ofText(Value::BINARY, std::string(bytes, length));
    return problem(where, "the collection records element type " + std::to_string(code) + ", which none has");
}

Value ObjectDecoder::guessedElement(const char *bytes, unsigned long length, const std::string &where) {
    // The identifier test comes first, so a run of that size whose first byte is 0 or 1 is taken
    // as a reference even if it would also read as a string.
    if (length == Bytes::ID_SIZE && static_cast<unsigned char>(bytes[0]) <= 1) {
        return reference(Bytes::getId(bytes), nullptr, where);
    }
    if (length > 0 && bytes[length - 1] == 0 && std::memchr(bytes, 0, length) == bytes + length - 1) {
        return Value::ofText(Value::STRING, std::string(bytes, length - 1));
    }
    return Value::ofText(Value::BINARY, std::string(bytes, length));
}

std::string ObjectDecoder::keyText(const Value &key) {
    switch (key.kind) {
        case Value::INTEGER: return std::to_string(key.integer);
        case Value::UNSIGNED: return std::to_string(key.natural);
        case Value::BOOLEAN: return key.flag ? "true" : "false";
        // A REAL key is printed as the value printer shows it inline; every other kind, strings
        // included, uses its text.
        case Value::REAL: return ValuePrinter(false).inlineValue(key);
        default: return key.text;
    }
}

bool ObjectDecoder::blockElements(const char *bytes, unsigned long length, unsigned code, Value &into,
                                  const std::string &where) {
    for (unsigned long at = 0; at < length;) {
        // This is the same bound as for a vector's elements: the prefix must fit, and then the
        // element must fit in what remains.
        if (length - at < LENGTH_SIZE || Bytes::get32(bytes + at) > length - at - LENGTH_SIZE) return false;
        unsigned long size = Bytes::get32(bytes + at);
        const char *item = bytes + at + LENGTH_SIZE;
        at += LENGTH_SIZE + size;
        if (into.kind == Value::LIST) {
            into.items.push_back(element(item, size, code, where));
            continue;
        }
        // A dictionary entry: key length, key, value length, value. The key's
        // code is the high byte of the collection's, the value's the low one.
        if (size < LENGTH_SIZE) return false;
        unsigned long keyLength = Bytes::get32(item);
        if (keyLength > size - LENGTH_SIZE) return false;
        const char *keyBytes = item + LENGTH_SIZE;
        // For example, code 0x0C03 gives key code 0x0C and value code 0x03.
        unsigned keyCode = code >> 8;
        if (keyCode == 0) keyCode = oMember::tString;  // the dictionaries written without codes have text keys
        Value key = element(keyBytes, keyLength, keyCode, where);
        // An unreadable key fails the whole block; element has already noted why.
        if (key.kind == Value::UNREADABLE) return false;
        unsigned long rest = size - LENGTH_SIZE - keyLength;
        const char *tail = keyBytes + keyLength;
        // The value's length must fill the rest of the entry exactly: for an entry of size 20 with
        // a 5-byte key, rest is 11 and the value's prefix must read 7.
        if (rest < LENGTH_SIZE || Bytes::get32(tail) != rest - LENGTH_SIZE) return false;
        std::string name = keyText(key);
        into.fields.emplace_back(
            name, element(tail + LENGTH_SIZE, rest - LENGTH_SIZE, code & 0xFF, where + "[" + name + "]"));
    }
    return true;
}

Value ObjectDecoder::collection(const char *bytes, unsigned long size, int kind, const std::string &where) {
    if (size != COLLECTION_RECORD) {
        return problem(where, "the collection record has " + std::to_string(size) + " bytes instead of " +
                                  std::to_string(COLLECTION_RECORD));
    }
    oObjectId head = Bytes::getId(bytes + oCollectionClasses::COLLECTION_HEAD);
    oObjectId tail = Bytes::getId(bytes + oCollectionClasses::COLLECTION_TAIL);
    unsigned code = Bytes::get16(bytes + oCollectionClasses::COLLECTION_CODE);
    std::uint32_t total = Bytes::get32(bytes + oCollectionClasses::COLLECTION_TOTAL);
    Value result;
    result.kind = kind == 1 ? Value::LIST : Value::DICTIONARY;
    // visited catches a chain that loops back. walked notes every block reached, even one found
    // dead below, so the reachability walk counts it.
    std::set<std::uint32_t> visited;
    oObjectId last{0, 0, 0, 0};
    for (oObjectId block = head; block.isValid();) {
        std::string name = catalog.identifier(block);
        // Blocks are read from segment 0 by record number alone, so the identifier must be of the
        // block class and of this database.
        if (block.classId != ClassCatalog::BLOCK_CLASS || block.database != 0) {
            return problem(where, "the chain links to " + name + ", which is not a block of this database");
        }
        if (!visited.insert(block.record).second) return problem(where, "the chain loops back to " + name);
        walked.push_back(block.record);
        DatabaseFiles::Record record = files.record(0, block.record);
        if (record.state != DatabaseFiles::LIVE) return problem(where, "block " + name + " " + stateText(record));
        const char *elements = record.payload + oCollectionClasses::BLOCK_ELEMENTS;
        // The descriptor is read only when the block holds its fixed part. offset and length then
        // locate the element sequence inside the block, with the same wrap-safe bound as a slot.
        bool fits = record.size >= BLOCK_HEADER;
        std::uint32_t offset = fits ? Bytes::get32(elements + oStreamable::DESCRIPTOR_OFFSET) : 0;
        std::uint32_t length = fits ? Bytes::get32(elements + oStreamable::DESCRIPTOR_LENGTH) : 0;
        if (record.size < BLOCK_HEADER || offset > record.size || length > record.size - offset ||
            !blockElements(record.payload + offset, length, code, result, where)) {
            return problem(where, "block " + name + " does not hold a well-formed element sequence");
        }
        last = block;
        block = Bytes::getId(record.payload + oCollectionClasses::BLOCK_NEXT);
    }
    // With no head no block is read, so held is 0, total must be 0, and the tail is not compared.
    unsigned long held = kind == 1 ? result.items.size() : result.fields.size();
    if (held != total) {
        return problem(where, "the collection counts " + std::to_string(total) + " elements, its blocks hold " +
                                  std::to_string(held));
    }
    // The tail must match the last block reached, on record and class alone.
    if (head.isValid() && !(tail.isValid() && tail.record == last.record && tail.classId == last.classId)) {
        return problem(where, "the tail names " +
                                  (tail.isValid() ? catalog.identifier(tail) : std::string("no block")) +
                                  ", the chain ends at " + catalog.identifier(last));
    }
    return result;
}
