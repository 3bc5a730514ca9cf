#ifndef TALVOR_TOOL_DICTIONARYRECORDS_H
#define TALVOR_TOOL_DICTIONARYRECORDS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "collections/oCollectionClasses.h"
#include "core/oObjectId.h"

class DatabaseFiles;
class oInterface;
class oMember;

// The records of the system dictionary, encoded as the runtime streams its
// dictionary objects (sysClass, sysProperty, sysSegment and the blocks of
// their embedded varrays of references), and the lists those varrays hold,
// read from the files.
class DictionaryRecords {
public:
    // Slots of the records: the descriptors of their variable parts.
    static constexpr unsigned long DATABASE_CLASSES = 10;
    static constexpr unsigned long DATABASE_SEGMENTS = 18;
    static constexpr unsigned long CLASS_PROPERTIES = 18;
    static constexpr unsigned long CLASS_BASES = 26;
    static constexpr unsigned long SEGMENT_PATH = 2;
    static constexpr unsigned long NAME = 0;
    static constexpr unsigned long COLLECTION_SIZE = oCollectionClasses::COLLECTION_RECORD_SIZE;
    static constexpr std::uint16_t BLOCK_SIZE = 64;  // elements in one block of a varray

    // A varray of references as stored: its elements and its blocks in
    // chain order.
    struct List {
        std::vector<oObjectId> elements;
        std::vector<std::uint32_t> blocks;
    };

    // A block of a collection's chain: its record number and its elements'
    // bytes.
    struct Block {
        std::uint32_t number;
        std::vector<std::string> elements;
    };
    // The chain of the collection whose 24-byte record lies at `collection`,
    // its blocks read from reference segment 0. Throws std::runtime_error on
    // damage.
    static std::vector<Block> readChain(const DatabaseFiles &files, const char *collection);
    // The chain of a varray of references.
    static List readList(const DatabaseFiles &files, const char *collection);
    // The bytes of the value described by the slot at `slot` of a record.
    static std::string value(const char *record, unsigned long size, unsigned long slot);
    // The size of a record's fixed part and its slots that carry
    // descriptors, in order.
    struct Layout {
        unsigned long fixed;
        std::vector<unsigned long> described;
    };
    static const Layout DATABASE;
    static const Layout CLASS;
    static const Layout SEGMENT;
    // The record with the values of some of its described slots replaced,
    // its variable part laid out again in slot order.
    static std::string withValues(const char *record, unsigned long size, const Layout &layout,
                                  const std::map<unsigned long, std::string> &values);

    static std::string propertyRecord(const oMember *member, unsigned long index, const std::string &domain);
    static std::string classRecord(const oInterface *cls, std::uint16_t id, const std::string &properties,
                                   const std::string &bases);
    static std::string segmentRecord(std::uint16_t id, const std::string &path);
    // A collection record for blocks `head` to `tail` holding `total`
    // elements of the element code `code` (0 for references).
    static std::string collectionRecord(const oObjectId &head, const oObjectId &tail, std::uint32_t total,
                                        std::uint16_t code = 0);
    static std::string blockRecord(const oObjectId &next, const std::vector<oObjectId> &elements);
    // A block of elements given as their bytes.
    static std::string blockOf(const oObjectId &next, const std::vector<std::string> &elements);
    static std::string idBytes(const oObjectId &oid);
    // The identifier of a System record of class `classId`.
    static oObjectId systemId(std::uint16_t classId, std::uint32_t number);
};

#endif
