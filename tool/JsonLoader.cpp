/*
 * Loads a line-per-object JSON dump into an open database in two phases. read() parses every line
 * into Items (objects) or Names (name bindings), checking that each class exists and each id is
 * unique. write() then, inside one StorageUnit::run, reserves a record number for every object and
 * encodes each record through record() and value(), which recurse into numbers, strings, binaries,
 * references, embedded objects and collections. It confirms the records and finally appends the
 * names to the names dictionary. The map `numbers` is shared by both phases: read fills it with
 * placeholders so ids can be recognised as references, and write swaps in the new identifiers
 * before any record is encoded.
 */
#include "JsonLoader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Bytes.h"
#include "DictionaryRecords.h"
#include "LoadedDatabase.h"
#include "NumberCodec.h"
#include "RecordConverter.h"
#include "SchemaFile.h"
#include "StorageUnit.h"
#include "core/d_Binary.h"
#include "schema/oInterface.h"
#include "storage/oStorage.h"

namespace {
// The element code a string collection records when no schema is given; a collection of references
// records 0.
const std::uint16_t STRING_CODE = oMember::tString;

// Value of one hexadecimal digit in either case, or -1 so the binary reader can stop at the first
// other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes after their 4-byte length from Bytes::append32: "ab\0" becomes a length of 3 then the
// three bytes; used for dictionary keys, values and name entries.
std::string lengthPrefixed(const std::string &bytes) {
    std::string out;
    Bytes::append32(out, static_cast<std::uint32_t>(bytes.size()));
    return out + bytes;
}
}  // namespace

// The storage handle is taken once; every record, block and names-dictionary write goes through
// it.
JsonLoader::JsonLoader(LoadedDatabase &loaded, std::ostream &out, const SchemaFile *declared)
    : db(loaded), report(out), schema(declared), storage(loaded.database().handle().getStorage()) {}

void JsonLoader::read(std::istream &in) {
    unsigned long line = 0;
    for (std::string text; std::getline(in, text);) {
        ++line;
        // Blank lines are skipped but still counted, so every message names the line as it stands
        // in the file.
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        JsonValue object;
        std::string error;
        if (!JsonReader::parse(text, object, error)) throw Failure("line " + std::to_string(line) + ": " + error);
        // A line with a string "name" and any "object" binds a name; its reference is resolved
        // only in bindNames, after every object has its new number.
        const JsonValue *name = object.member("name");
        if (name != nullptr && name->kind == JsonValue::STRING && object.member("object") != nullptr) {
            names.push_back(Name{line, name->text, *object.member("object")});
            continue;
        }
        const JsonValue *id = object.member("id");
        const JsonValue *cls = object.member("class");
        const JsonValue *members = object.member("members");
        if (id == nullptr || id->kind != JsonValue::STRING || cls == nullptr || cls->kind != JsonValue::STRING ||
            members == nullptr || members->kind != JsonValue::OBJECT)
            throw Failure("line " + std::to_string(line) + ": not an object of talvor dump --json");
        const oInterface *found = db.catalog().byName(cls->text);
        if (found == nullptr)
            throw Failure("line " + std::to_string(line) + ": the database has no class " + cls->text);
        // The zero identifier is a placeholder: its presence lets reference() and element() accept
        // ids of objects later in the file, and write() replaces it before any record is encoded.
        if (numbers.count(id->text) != 0)
            throw Failure("line " + std::to_string(line) + ": " + id->text + " is in the file twice");
        numbers[id->text] = oObjectId{0, 0, 0, 0};
        items.push_back(Item{line, found, id->text, *members, 0});
    }
}

void JsonLoader::tell(const Item &item, const std::string &cls, const std::string &member, const std::string &what) {
    // Reports once per class and member, so later objects of the same class with the same gap stay
    // silent.
    if (!told.insert(cls + "." + member).second) return;
    report << "talvor load: line " << item.line << ": " << what << "\n";
}

void JsonLoader::fail(const Item &item, const std::string &member, const std::string &what) const {
    throw Failure("line " + std::to_string(item.line) + ": " + item.id + (item.cls != nullptr ? "." : " ") + within +
                  member + ": " + what);
}

// Turns a JSON number, or the strings NaN, Infinity and -Infinity, into a NumberCodec value and
// encodes it in the slot's type; range is checked by the C conversion through errno and again by
// NumberCodec::write.
std::string JsonLoader::number(const Item &item, const ClassCatalog::Slot &slot, const JsonValue &json) const {
    NumberCodec::Number value{false, 0, 0};
    if (json.kind == JsonValue::STRING &&
        (json.text == "NaN" || json.text == "Infinity" || json.text == "-Infinity")) {
        value.real = json.text == "NaN" ? std::nan("") : json.text == "Infinity" ? HUGE_VAL : -HUGE_VAL;
    } else if (json.kind == JsonValue::NUMBER) {
        // A float or a double reads every number as a real, so that -0 keeps its sign.
        bool real = slot.type == oMember::tFloat || slot.type == oMember::tDouble;
        // For an integer slot a text with a point or an exponent is read as a real and left to
        // NumberCodec::write to accept or refuse, as with 2.5 for a long.
        bool integral = !real && json.text.find_first_of(".eE") == std::string::npos;
        // errno is cleared so that only ERANGE from the conversion below raises the out-of-range
        // failure; 1e400 for a double fails there.
        errno = 0;
        if (integral) {
            value.integral = true;
            value.whole = std::strtoll(json.text.c_str(), nullptr, 10);
        } else if (slot.type == oMember::tFloat) {
            // A float is written with the digits that name it alone: read it as
            // a float, not as the double nearest to those digits.
            value.real = std::strtof(json.text.c_str(), nullptr);
        } else {
            value.real = std::strtod(json.text.c_str(), nullptr);
        }
        if (errno != 0) fail(item, slot.name, json.text + " is out of range");
    } else {
        fail(item, slot.name, "a number was expected");
    }
    std::string bytes;
    if (!NumberCodec::write(slot.type, value, bytes))
        fail(item, slot.name, NumberCodec::text(value) + " does not fit " + oMember::getTypeName(slot.type));
    return bytes;
}

// null stores the zero identifier; a string must be an id of the file, and during write() it
// resolves to that object's new identifier.
std::string JsonLoader::reference(const Item &item, const std::string &member, const JsonValue &json) const {
    if (json.kind == JsonValue::NUL) return DictionaryRecords::idBytes(oObjectId{0, 0, 0, 0});
    auto found = json.kind == JsonValue::STRING ? numbers.find(json.text) : numbers.end();
    if (found == numbers.end())
        fail(item, member,
             (json.kind == JsonValue::STRING ? json.text : std::string("the value")) + " is no object of the file");
    return DictionaryRecords::idBytes(found->second);
}

std::string JsonLoader::element(const Item &item, const std::string &member, const JsonValue &json,
                                bool &isReference) const {
    // Any string that equals an id of the file counts as a reference; other strings become string
    // elements.
    isReference = json.kind == JsonValue::NUL || (json.kind == JsonValue::STRING && numbers.count(json.text) != 0);
    // With the schema the elements' type is known: no element code means references.
    if (isReference || schema != nullptr) return reference(item, member, json);
    // Strings are stored with a closing NUL, so a string holding a NUL is refused.
    if (json.kind == JsonValue::STRING && json.text.find('\0') == std::string::npos) return json.text + '\0';
    fail(item, member,
         "the type of the elements is not recorded in the database: give --schema with the ODL it was created from");
}

std::string JsonLoader::typedElement(const Item &item, const std::string &member, unsigned type,
                                     const JsonValue &json) {
    // A bare slot with only a name and a type: the element goes through value() like a member,
    // with no owner, offset or target.
    ClassCatalog::Slot slot{member, static_cast<oMember::types>(type), 0, 0, std::string(), nullptr};
    return value(item, nullptr, slot, json);
}

// For an integer key type the text 42 comes back as the number 42; text that is not a number or a
// boolean, say abc, stays a string and then fails in number() with "a number was expected".
JsonValue JsonLoader::keyValue(unsigned type, const std::string &text) {
    JsonValue key;
    key.kind = JsonValue::STRING;
    key.text = text;
    // A number or a boolean key is written as its text: read it back as JSON.
    bool plain = type == oMember::tBoolean || NumberCodec::isNumber(static_cast<oMember::types>(type));
    JsonValue parsed;
    std::string error;
    if (plain && JsonReader::parse(text, parsed, error) &&
        (parsed.kind == JsonValue::NUMBER || parsed.kind == JsonValue::BOOLEAN))
        return parsed;
    return key;
}

// Every block number is reserved before any block is written, because each block stores the
// identifier of the next; 2 * BLOCK_SIZE + 1 elements give three blocks, the last holding one
// element, and no elements give none.
std::vector<oObjectId> JsonLoader::addBlocks(const std::vector<std::string> &elements) {
    std::size_t count = (elements.size() + DictionaryRecords::BLOCK_SIZE - 1) / DictionaryRecords::BLOCK_SIZE;
    std::vector<oObjectId> blocks;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned long number = 0;
        storage->reservePos(0, number);
        blocks.push_back(DictionaryRecords::systemId(ClassCatalog::BLOCK_CLASS, static_cast<std::uint32_t>(number)));
    }
    for (std::size_t i = 0; i < count; ++i) {
        auto first = elements.begin() + i * DictionaryRecords::BLOCK_SIZE;
        auto last = i + 1 == count ? elements.end() : first + DictionaryRecords::BLOCK_SIZE;
        std::string bytes = DictionaryRecords::blockOf(i + 1 < count ? blocks[i + 1] : oObjectId{0, 0, 0, 0},
                                                       std::vector<std::string>(first, last));
        d_Binary data(bytes.data(), bytes.size());
        storage->confirmPos(0, blocks[i].record, data);
    }
    return blocks;
}

std::string JsonLoader::storeBlocks(const std::vector<std::string> &elements, std::uint16_t code) {
    std::vector<oObjectId> blocks = addBlocks(elements);
    // An empty collection gets a record with zero head and tail and no element code.
    if (blocks.empty()) return DictionaryRecords::collectionRecord(oObjectId{0, 0, 0, 0}, oObjectId{0, 0, 0, 0}, 0);
    return DictionaryRecords::collectionRecord(blocks.front(), blocks.back(),
                                               static_cast<std::uint32_t>(elements.size()), code);
}

// Appends the file's names to the dictionary chain: existing entries are read to refuse
// duplicates, the last block takes what fits and the rest go into new blocks linked after it, then
// the collection record is rewritten.
void JsonLoader::bindNames() {
    if (names.empty()) return;
    // Record 0 of segment 0 holds the names dictionary's collection record; a record that is not
    // live or not of the collection size stops the load.
    DatabaseFiles::Record dictionary = db.files().record(0, 0);
    if (dictionary.state != DatabaseFiles::LIVE || dictionary.size != DictionaryRecords::COLLECTION_SIZE)
        throw Failure("the names dictionary of the database cannot be read");
    std::string record(dictionary.payload, dictionary.size);
    std::vector<DictionaryRecords::Block> chain = DictionaryRecords::readChain(db.files(), record.data());
    std::set<std::string> bound;
    for (const DictionaryRecords::Block &block : chain) {
        for (const std::string &entry : block.elements) {
            // Each entry starts with the name's length, counting its NUL; the substring drops both
            // the length and the NUL to get the bare name.
            if (entry.size() >= 5) bound.insert(entry.substr(4, Bytes::get32(entry.data()) - 1));
        }
    }
    // The new entries fill the last block, then blocks of their own.
    std::vector<std::string> entries;
    for (const Name &name : names) {
        // A name already in the database, or earlier in the file, is refused.
        if (!bound.insert(name.name).second)
            throw Failure("line " + std::to_string(name.line) + ": the name \"" + name.name + "\" is bound already");
        Item where{name.line, nullptr, "name \"" + name.name + "\"", JsonValue(), 0};
        entries.push_back(lengthPrefixed(name.name + '\0') + lengthPrefixed(reference(where, "object", name.object)));
    }
    // Free places in the last block; with no chain at all every entry goes into new blocks.
    std::size_t room = chain.empty()
                           ? 0
                           : DictionaryRecords::BLOCK_SIZE -
                                 std::min<std::size_t>(chain.back().elements.size(), DictionaryRecords::BLOCK_SIZE);
    std::size_t inTail = std::min(room, entries.size());
    std::vector<oObjectId> added = addBlocks(std::vector<std::string>(entries.begin() + inTail, entries.end()));
    oObjectId head = Bytes::getId(record.data() + oCollectionClasses::COLLECTION_HEAD);
    oObjectId tail = added.empty() ? Bytes::getId(record.data() + oCollectionClasses::COLLECTION_TAIL) : added.back();
    // The last block is rewritten with the new entries and now leads to the first added block, or
    // to none.
    if (!chain.empty()) {
        std::vector<std::string> elements = chain.back().elements;
        elements.insert(elements.end(), entries.begin(), entries.begin() + inTail);
        std::string bytes =
            DictionaryRecords::blockOf(added.empty() ? oObjectId{0, 0, 0, 0} : added.front(), elements);
        d_Binary data(bytes.data(), bytes.size());
        storage->setRecord(0, chain.back().number, data);
    } else {
        // With no chain room is 0, so every entry went into added blocks and added is not empty
        // here.
        head = added.front();
    }
    // The total counts the old and the new entries; the element code is kept as recorded.
    std::uint32_t total = Bytes::get32(record.data() + oCollectionClasses::COLLECTION_TOTAL) +
                          static_cast<std::uint32_t>(entries.size());
    std::uint16_t code = Bytes::get16(record.data() + oCollectionClasses::COLLECTION_CODE);
    std::string bytes = DictionaryRecords::collectionRecord(head, tail, total, code);
    d_Binary data(bytes.data(), bytes.size());
    storage->setRecord(0, 0, data);
}

std::string JsonLoader::collection(const Item &item, const oInterface *owner, const ClassCatalog::Slot &slot,
                                   const JsonValue &json) {
    // Kind 2 is a dictionary and expects a JSON object; every other kind expects an array.
    bool dictionary = ClassCatalog::collectionKind(slot.embedded) == 2;
    if (json.kind != (dictionary ? JsonValue::OBJECT : JsonValue::ARRAY))
        fail(item, slot.name, dictionary ? "an object was expected" : "an array was expected");
    // The declared element code: the value's type in the low byte, a key's
    // other than a string in the high one; 0 for references.
    unsigned code = schema != nullptr ? schema->elementCode(owner, slot.name) : 0;
    // Without a schema the code is 0: values go through element() and every key is read as a
    // string.
    unsigned valueType = code & 0xFF, keyType = code >> 8;
    std::vector<std::string> elements;
    bool references = false, strings = false;
    // A dictionary's entry is its key and its value, each after its length.
    auto add = [&](const JsonValue &value, const std::string *key) {
        bool isReference = false;
        std::string bytes = valueType != 0 ? typedElement(item, slot.name, valueType, value)
                                           : element(item, slot.name, value, isReference);
        // Only untyped elements are tracked, so that a collection mixing references and strings
        // can be refused.
        if (valueType == 0) (isReference ? references : strings) = true;
        if (key == nullptr) {
            elements.push_back(bytes);
            return;
        }
        std::string keyBytes = keyType != 0 ? typedElement(item, slot.name, keyType, keyValue(keyType, *key))
                                            : typedElement(item, slot.name, oMember::tString, keyValue(0, *key));
        elements.push_back(lengthPrefixed(keyBytes) + lengthPrefixed(bytes));
    };
    // Only one of items and fields can be filled after the kind check; dictionary entries keep the
    // JSON object's order.
    for (const JsonValue &value : json.items) add(value, nullptr);
    for (const auto &entry : json.fields) add(entry.second, &entry.first);
    if (references && strings) fail(item, slot.name, "the elements mix references and strings");
    // References record no element code; strings theirs (a string key adds none).
    return storeBlocks(elements, schema != nullptr ? code : strings ? STRING_CODE : 0);
}

std::string JsonLoader::value(const Item &item, const oInterface *owner, const ClassCatalog::Slot &slot,
                              const JsonValue &json) {
    // Numbers go to number(); the switch encodes the other types and refuses any type it does not
    // list.
    if (NumberCodec::isNumber(slot.type)) return number(item, slot, json);
    switch (slot.type) {
        case oMember::tChar:
            // Exactly one byte: a character whose UTF-8 form takes several bytes is refused.
            if (json.kind != JsonValue::STRING || json.text.size() != 1)
                fail(item, slot.name, "one character was expected");
            return json.text;
        case oMember::tBoolean:
            if (json.kind != JsonValue::BOOLEAN) fail(item, slot.name, "true or false was expected");
            return std::string(1, json.flag ? 1 : 0);
        case oMember::tString:
            if (json.kind != JsonValue::STRING || json.text.find('\0') != std::string::npos)
                fail(item, slot.name, "a string without NUL was expected");
            return json.text + '\0';
        case oMember::tBinary: {
            std::string bytes;
            // Decodes digit pairs until the first non-hexadecimal one; the size check then catches
            // that stop and an odd length: "0aF" gives one byte, 2 != 3, and fails.
            for (std::size_t i = 0; json.kind == JsonValue::STRING && i + 1 < json.text.size(); i += 2) {
                int high = hexDigit(json.text[i]), low = hexDigit(json.text[i + 1]);
                if (high < 0 || low < 0) break;
                bytes += static_cast<char>(high << 4 | low);
            }
            if (json.kind != JsonValue::STRING || bytes.size() * 2 != json.text.size())
                fail(item, slot.name, "hexadecimal digits were expected");
            return bytes;
        }
        case oMember::tRef: return reference(item, slot.name, json);
        case oMember::tObject:
            // A collection is also a tObject member, so it is checked before the embedded case.
            if (ClassCatalog::isCollection(slot)) return collection(item, owner, slot, json);
            if (json.kind != JsonValue::OBJECT) fail(item, slot.name, "an object was expected");
            if (slot.target == nullptr) fail(item, slot.name, "the class of the embedded object is not known");
            return embeddedRecord(item, slot, json);
        default: fail(item, slot.name, "members of this type are not loaded");
    }
}

// A failure inside an embedded object names the member by its path from
// the object of the file: Home#0.where.number.
std::string JsonLoader::embeddedRecord(const Item &item, const ClassCatalog::Slot &slot, const JsonValue &json) {
    // Trims `within` back when embeddedRecord returns or throws; a Failure's message is built
    // before unwinding, so it still names the full path.
    struct Restore {
        std::string &path;
        std::size_t size;
        ~Restore() { path.resize(size); }
    } restore{within, within.size()};
    within += slot.name + ".";
    return record(item, slot.target, json);
}

std::string JsonLoader::record(const Item &item, const oInterface *owner, const JsonValue &members) {
    // The fixed part is recordSize bytes, all zero; a slot whose type is not described has its
    // bytes replaced in place, while a described one gets the offset and length of bytes appended
    // after the fixed part.
    std::vector<ClassCatalog::Slot> slots = ClassCatalog::slotsOf(owner);
    std::string cls = owner->getName().c_str();
    std::string out(ClassCatalog::recordSize(slots), '\0');
    for (const ClassCatalog::Slot &slot : slots) {
        const JsonValue *json = members.member(slot.name);
        if (json == nullptr)
            tell(item, cls, slot.name, cls + "." + slot.name + " is not in the file: it gets its zero value");
        std::string bytes = json == nullptr ? RecordConverter::zeroValue(slot) : value(item, owner, slot, *json);
        // A missing fixed-size member keeps the zero bytes already in `out`.
        if (json == nullptr && !oMember::isDescribed(slot.type)) continue;
        if (!oMember::isDescribed(slot.type)) {
            out.replace(slot.offset, slot.size, bytes);
            continue;
        }
        // With a 16-byte fixed part and a string slot at offset 8 holding "ab": 16 and 3 are put
        // at offsets 8 and 12, and the record grows to 19 bytes.
        Bytes::put32(out, slot.offset, static_cast<std::uint32_t>(out.size()));
        Bytes::put32(out, slot.offset + 4, static_cast<std::uint32_t>(bytes.size()));
        out += bytes;
    }
    // Members of the file that the class lacks are reported once per class and not stored.
    for (const auto &member : members.fields) {
        bool known = false;
        for (const ClassCatalog::Slot &slot : slots) known = known || slot.name == member.first;
        if (!known) tell(item, cls, member.first, "class " + cls + " has no member " + member.first + ": left out");
    }
    return out;
}

void JsonLoader::write() {
    // Every object's number is reserved before any record is encoded, so a reference to an object
    // later in the file already resolves to its new identifier.
    StorageUnit::run(*storage, [this] {
        for (Item &item : items) {
            unsigned long number = 0;
            storage->reservePos(ClassCatalog::refSegmentOf(item.cls->getId()), number);
            item.number = static_cast<std::uint32_t>(number);
            numbers[item.id] = oObjectId{1, 0, item.cls->getId(), item.number};
        }
        for (const Item &item : items) {
            // Each record is confirmed into the position reserved for it above, in file order.
            std::string bytes = record(item, item.cls, item.members);
            d_Binary data(bytes.data(), bytes.size());
            storage->confirmPos(ClassCatalog::refSegmentOf(item.cls->getId()), item.number, data);
        }
        // Names come last, since they refer to the objects' new identifiers.
        bindNames();
    });
}
