// Reads a database directory with nothing but docs/file-format.md at hand and
// prints what it holds: the database's name, its classes with their stored
// members, the bound names, and every live object with its members.
//   decode_database <directory>
// It includes no runtime header on purpose: it shows that the document is
// enough to write a reader. A file that breaks a rule of the document stops it
// with a message and exit status 1.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Every broken rule of the files is raised as this type; main catches it through std::exception
// and ends with status 1.
struct Damage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Each bounds and format check in the reader goes through here, so the first failed check stops
// decoding with its message.
void require(bool condition, const std::string &what) {
    if (!condition) throw Damage(what);
}

// Little-endian: bytes 01 00 00 80 give 0x80000001. The top byte is widened to unsigned before its
// shift by 24, because a promoted int shifted there could overflow when its high bit is set.
std::uint32_t u32(const Bytes &b, std::size_t at) {
    require(at + 4 <= b.size(), "a 32-bit field lies outside its bytes");
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
// Little-endian as in u32: bytes 34 12 give 0x1234.
std::uint16_t u16(const Bytes &b, std::size_t at) {
    require(at + 2 <= b.size(), "a 16-bit field lies outside its bytes");
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint8_t u8(const Bytes &b, std::size_t at) {
    require(at < b.size(), "a byte lies outside its bytes");
    return b[at];
}
// The length is compared with the room left after `at`, not added to `at`, so a huge length cannot
// wrap the sum. A zero length is allowed, even at the very end, and gives an empty value.
Bytes slice(const Bytes &b, std::size_t at, std::size_t length) {
    require(at <= b.size() && length <= b.size() - at, "a value lies outside its record");
    return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + length));
}

// ---- Segment files --------------------------------------------------------

// The data area of a segment file, up to `used`, after the header checks.
Bytes readSegmentFile(const std::string &file, std::uint32_t unit) {
    std::ifstream in(file, std::ios::binary);
    require(in.good(), "cannot read " + file);
    Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The 16-byte header holds the capacity at offset 0 and the used count at offset 4; its other
    // eight bytes are not read.
    require(all.size() >= 16, file + ": shorter than its header");
    std::uint32_t capacity = u32(all, 0), used = u32(all, 4);
    // The sum is taken in 64 bits so a capacity near the 32-bit limit cannot wrap. A capacity of
    // 4096 needs a file of exactly 4112 bytes.
    require(capacity + 16ULL == all.size(), file + ": capacity does not match the file size");
    require(used <= capacity, file + ": used exceeds capacity");
    // A unit of 0 skips the entry check, as for the record file. With 20-byte entries, a used
    // count of 60 means three entries.
    require(unit == 0 || used % unit == 0, file + ": used is not a whole number of entries");
    // Only the used part is returned, so bytes between used and capacity are never decoded.
    return slice(all, 16, used);
}

// Eight bytes on disk: the valid flag, the database byte, the class id at offset 2 and the record
// number at offset 4.
struct ObjectId {
    std::uint8_t valid = 0;
    std::uint8_t database = 0;
    std::uint16_t classId = 0;
    std::uint32_t record = 0;
};

ObjectId readId(const Bytes &b, std::size_t at) {
    return ObjectId{u8(b, at), u8(b, at + 1), u16(b, at + 2), u32(b, at + 4)};
}

// One reference segment: its entries, and the record file they point into.
struct ReferenceSegment {
    // Whole 20-byte entries, since readSegmentFile has already checked that used is a multiple of
    // 20.
    Bytes entries;
    std::uint32_t count() const { return static_cast<std::uint32_t>(entries.size() / 20); }
};

class Database {
public:
    // System.edd is the single record file that the entries of every reference segment point into.
    // System.edh is read only for its header checks and then dropped. System's own reference
    // segment becomes index 0, and each later addReferenceSegment call takes the next index.
    explicit Database(const std::string &directory) : dir(directory + "/") {
        records = readSegmentFile(dir + "System.edd", 0);
        readSegmentFile(dir + "System.edh", 8);
        addReferenceSegment("System");
    }

    // The .erg file is only checked, with 4-byte entries. Only the .erd entries are kept, appended
    // at the next segment index.
    void addReferenceSegment(const std::string &base) {
        readSegmentFile(dir + base + ".erg", 4);
        segments.push_back(ReferenceSegment{readSegmentFile(dir + base + ".erd", 20)});
    }

    // The payload of record n of reference segment r; false when the number
    // is deleted or reserved.
    bool record(std::uint32_t r, std::uint32_t n, Bytes &payload) const {
        // An entry holds a flag byte at 0, the data segment at 4, a position in the record file at
        // 8 and a size at 12. The record there starts with a 12-byte header: segment index, record
        // number and size.
        require(r < segments.size(), "no reference segment " + std::to_string(r));
        const Bytes &entries = segments[r].entries;
        require(n < segments[r].count(), "no record " + std::to_string(n) + " in segment " + std::to_string(r));
        std::size_t at = n * 20ULL;
        // A zero flag marks a deleted number; false is returned and the payload is left as it was.
        if (u8(entries, at) == 0) return false;
        require(u32(entries, at + 4) == 0, "a record outside data segment 0");
        std::uint32_t position = u32(entries, at + 8), size = u32(entries, at + 12);
        // Only the 12-byte header is checked here; slice checks that the payload fits.
        require(position + 12ULL <= records.size(), "an entry points past the record file");
        bool names = u32(records, position) == r && u32(records, position + 4) == n;
        // A size-0 entry whose header does not name it, or whose header gives a nonzero size, is a
        // reserved number. A size-0 entry with a matching header gives an empty payload and true.
        if (size == 0 && (!names || u32(records, position + 8) != 0)) return false;  // reserved
        require(names && u32(records, position + 8) == size, "an entry and its record header disagree");
        payload = slice(records, position + 12, size);
        return true;
    }

    // The record an identifier names: reference segment 0 for the System
    // classes (ids below 100), segment id - 99 for the database's own.
    Bytes object(const ObjectId &id) const {
        // Class ids below 100 use segment 0. Class 103, for example, uses segment 4.
        require(id.valid != 0, "a null identifier is followed");
        require(id.database == 0, "an identifier into another database");
        std::uint32_t segment = id.classId < 100 ? 0 : id.classId - 99u;
        Bytes payload;
        require(record(segment, id.record, payload), "an identifier names a deleted record");
        return payload;
    }

    // A bad segment index makes .at throw std::out_of_range, which main reports like any Damage.
    std::uint32_t count(std::uint32_t segment) const { return segments.at(segment).count(); }

private:
    std::string dir;
    Bytes records;
    std::vector<ReferenceSegment> segments;
};

// ---- Values ---------------------------------------------------------------

// The bytes a descriptor slot at `at` describes.
Bytes described(const Bytes &record, std::size_t at) { return slice(record, u32(record, at), u32(record, at + 4)); }

// The value must end in its NUL. Building the string from the raw pointer stops at the first NUL,
// so anything after an earlier NUL is dropped.
std::string text(const Bytes &value) {
    require(!value.empty() && value.back() == 0, "a string without its NUL");
    return std::string(reinterpret_cast<const char *>(value.data()));
}

// The slot is an 8-byte descriptor: an offset into the same record, then a length.
std::string stringSlot(const Bytes &record, std::size_t at) { return text(described(record, at)); }

// The elements of a collection record: the sequences of its blocks, in order.
std::vector<Bytes> elements(const Database &db, const Bytes &collection) {
    // The id of the first block is at offset 2 and the total element count at offset 20.
    require(collection.size() == 24, "a collection record is not 24 bytes");
    std::vector<Bytes> found;
    ObjectId block = readId(collection, 2);
    // Blocks are chained by the id at offset 0 of each block, and a null id ends the chain. Class
    // 5 is oCollBlock in the systemClasses order.
    while (block.valid != 0) {
        require(block.classId == 5, "a block that is no oCollBlock");
        Bytes bytes = db.object(block);
        Bytes sequence = described(bytes, 8);
        // Each element is a u32 length followed by that many bytes. The sequence 08 00 00 00
        // followed by eight bytes holds one 8-byte element.
        for (std::size_t at = 0; at < sequence.size();) {
            std::uint32_t length = u32(sequence, at);
            found.push_back(slice(sequence, at + 4, length));
            at += 4 + length;
        }
        block = readId(bytes, 0);
    }
    // The count of elements found across all blocks must equal the total stored in the collection
    // record.
    require(found.size() == u32(collection, 20), "a collection's total differs from its elements");
    return found;
}

// Each element of a reference collection is exactly one 8-byte identifier.
std::vector<ObjectId> references(const Database &db, const Bytes &collection) {
    std::vector<ObjectId> ids;
    for (const Bytes &element : elements(db, collection)) {
        require(element.size() == 8, "a reference element is not 8 bytes");
        ids.push_back(readId(element, 0));
    }
    return ids;
}

// ---- The dictionaries -----------------------------------------------------

const char *const systemClasses[] = {"d_Collection", "oArray",      "oVector",       "d_Varray",
                                     "d_Dictionary", "oCollBlock",  "d_Association", "sysDatabase",
                                     "sysClass",     "sysProperty", "sysSegment"};

// `offset` is where the member's bytes start in an object record. `embedded` names the embedded
// type and is empty for other members.
struct Property {
    std::string name;
    std::uint16_t type;
    bool persistent;
    std::uint32_t offset;
    std::string embedded;
};

struct Class {
    std::string name;
    std::uint16_t id;
    std::uint32_t fixedSize;
    std::vector<std::string> bases;
    std::vector<Property> own;
    std::vector<Property> slots;  // bases' persistent members first, then its own
};

// Ids below 11 index systemClasses directly; an id found neither there nor in the map prints as
// "class N".
std::string className(const std::map<std::uint16_t, Class> &classes, std::uint16_t id) {
    if (id < 11) return systemClasses[id];
    auto found = classes.find(id);
    return found == classes.end() ? "class " + std::to_string(id) : found->second.name;
}

std::string describe(const std::map<std::uint16_t, Class> &classes, const ObjectId &id) {
    if (id.valid == 0) return "null";
    return className(classes, id.classId) + " " + std::to_string(id.record);
}

// The name descriptor is at offset 0, the record offset at 18, the type code at 26, the persistent
// byte at 28 and the embedded-name descriptor at 33.
Property readProperty(const Bytes &record) {
    return Property{stringSlot(record, 0), u16(record, 26), u8(record, 28) != 0, u32(record, 18),
                    stringSlot(record, 33)};
}

const char *typeName(std::uint16_t type) {
    static const char *const names[] = {"none",     "short",     "unsigned short", "long",   "unsigned long",
                                        "float",    "double",    "char",           "octet",  "boolean",
                                        "string",   "reference", "array",          "vector", "binary",
                                        "embedded", "parameter", "pointer"};
    // Codes 0 to 17 index the table; 18 and above print as "unknown".
    return type < 18 ? names[type] : "unknown";
}

std::string quoted(const std::string &s) { return "\"" + s + "\""; }

// The member's bytes are read at p.offset by type code. Embedded types other than d_Varray, and
// every code with no case of its own, print the u32 at offset + 4, the length half of a descriptor
// slot.
std::string value(const Database &db, const std::map<std::uint16_t, Class> &classes, const Property &p,
                  const Bytes &record) {
    std::size_t at = p.offset;
    char number[64];
    switch (p.type) {
        case 1: return std::to_string(static_cast<std::int16_t>(u16(record, at)));
        case 2: return std::to_string(u16(record, at));
        case 3: return std::to_string(static_cast<std::int32_t>(u32(record, at)));
        case 4: return std::to_string(u32(record, at));
        case 5: {
            std::uint32_t bits = u32(record, at);
            float f;
            std::memcpy(&f, &bits, 4);
            std::snprintf(number, sizeof number, "%g", f);
            return number;
        }
        case 6: {
            // The double is built from two little-endian halves, the low word first.
            std::uint64_t bits = u32(record, at) | static_cast<std::uint64_t>(u32(record, at + 4)) << 32;
            double d;
            std::memcpy(&d, &bits, 8);
            std::snprintf(number, sizeof number, "%g", d);
            return number;
        }
        case 7:
        // A char is printed as its number, like an octet.
        case 8: return std::to_string(u8(record, at));
        case 9: return u8(record, at) != 0 ? "true" : "false";
        case 10: return quoted(stringSlot(record, at));
        case 11: return describe(classes, readId(record, at));
        case 15:
            // An embedded d_Varray holds a descriptor to its 24-byte collection record within the
            // object's record, and its elements are references.
            if (p.embedded == "System::d_Varray") {
                std::string list;
                for (const ObjectId &id : references(db, described(record, at)))
                    list += (list.empty() ? "" : ", ") + describe(classes, id);
                return "[" + list + "]";
            }
            return std::to_string(u32(record, at + 4)) + " bytes of " + p.embedded;
        default: return std::to_string(u32(record, at + 4)) + " bytes";
    }
}

void decode(const std::string &directory) {
    Database db(directory);

    // The names dictionary: record 0 of reference segment 0.
    Bytes dictionary;
    // The names dictionary is record 0 of reference segment 0.
    require(db.record(0, 0, dictionary), "no names dictionary");
    std::vector<std::pair<std::string, ObjectId> > names;
    // An entry is a u32 key length, the key with its NUL, a u32 value length that must be 8, then
    // the identifier. A key "ann" has length 4, so its identifier starts at offset 12.
    for (const Bytes &entry : elements(db, dictionary)) {
        std::uint32_t keyLength = u32(entry, 0);
        std::string key = text(slice(entry, 4, keyLength));
        require(u32(entry, 4 + keyLength) == 8, "a name bound to something that is no identifier");
        names.emplace_back(key, readId(entry, 8 + keyLength));
    }

    // The system dictionary, bound as "sysSchema".
    const ObjectId *root = nullptr;
    // If "sysSchema" is bound twice, the last binding wins. `root` points into `names`, which is
    // not changed afterwards.
    for (const auto &name : names)
        if (name.first == "sysSchema") root = &name.second;
    // Class 7 is sysDatabase.
    require(root != nullptr && root->classId == 7, "no sysSchema");
    Bytes schema = db.object(*root);
    // The stored name is the path the database was created with: its last
    // component is the database's name.
    std::string stored = stringSlot(schema, 0);
    // When there is no '/', npos + 1 wraps to 0 and the whole name is kept. "db/business" prints
    // as "business".
    std::printf("database %s\n", stored.substr(stored.find_last_of('/') + 1).c_str());

    std::printf("segments\n");
    // Numbering starts at 1 because System holds segment 0. The segments are added in list order,
    // so each one's index is the one that object() computes as class id - 99.
    std::uint32_t index = 1;
    for (const ObjectId &id : references(db, described(schema, 18))) {
        Bytes segment = db.object(id);
        std::string path = stringSlot(segment, 2);
        std::string base = path.substr(path.find_last_of('/') + 1);
        std::printf("  %u %s\n", index++, base.c_str());
        db.addReferenceSegment(base);
    }

    std::map<std::uint16_t, Class> classes;
    std::printf("classes\n");
    // The class list descriptor is at offset 10 of the schema. In each class record, the class id
    // is at 8, the fixed size at 14, the properties at 18 and the bases at 26.
    for (const ObjectId &id : references(db, described(schema, 10))) {
        Bytes record = db.object(id);
        Class c{stringSlot(record, 0), u16(record, 8), u32(record, 14), {}, {}, {}};
        for (const ObjectId &base : references(db, described(record, 26))) {
            // A base must already be in `classes`; one listed after its derived class makes .at
            // throw.
            const Class &b = classes.at(u16(db.object(base), 8));
            c.bases.push_back(b.name);
            // The base's slots are copied first, so inherited persistent members come before the
            // class's own.
            c.slots.insert(c.slots.end(), b.slots.begin(), b.slots.end());
        }
        for (const ObjectId &property : references(db, described(record, 18))) {
            c.own.push_back(readProperty(db.object(property)));
            if (c.own.back().persistent) c.slots.push_back(c.own.back());
        }
        // Only the first base is printed.
        std::printf("  %u %s%s%s\n", c.id, c.name.c_str(), c.bases.empty() ? "" : " extends ",
                    c.bases.empty() ? "" : c.bases.front().c_str());
        for (const Property &p : c.own) {
            std::printf("    %s %s%s%s%s\n", p.name.c_str(), typeName(p.type), p.embedded.empty() ? "" : " ",
                        p.embedded.c_str(), p.persistent ? "" : " (transient)");
        }
        // The map is keyed by id, so the objects section goes through the classes in ascending id
        // order.
        classes[c.id] = c;
    }

    std::printf("names\n");
    for (const auto &name : names)
        std::printf("  %s -> %s\n", name.first.c_str(), describe(classes, name.second).c_str());

    std::printf("objects\n");
    for (const auto &entry : classes) {
        const Class &c = entry.second;
        // The segment is derived by the same rule object() uses for ids of 100 and above.
        std::uint32_t segment = c.id - 99u;
        for (std::uint32_t n = 0; n < db.count(segment); ++n) {
            Bytes record;
            // Deleted and reserved numbers are skipped. The printed n is the same record number
            // that describe() shows for references.
            if (!db.record(segment, n, record)) continue;
            // Members are read at their offsets, so the record must hold at least the class's
            // fixed part.
            require(record.size() >= c.fixedSize, "a record shorter than its class's fixed part");
            std::string members;
            for (const Property &p : c.slots)
                members += (members.empty() ? "" : ", ") + p.name + " " + value(db, classes, p, record);
            std::printf("  %s %u {%s}\n", c.name.c_str(), n, members.c_str());
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    // A wrong argument count exits with status 2, apart from the status 1 used for damaged files.
    if (argc != 2) {
        std::fprintf(stderr, "usage: decode_database <directory>\n");
        return 2;
    }
    try {
        decode(argv[1]);
    } catch (const std::exception &error) {
        // Standard output is flushed first, so the lines printed before the failure appear ahead
        // of the message.
        std::fflush(stdout);
        std::fprintf(stderr, "decode_database: %s\n", error.what());
        return 1;
    }
    return 0;
}
