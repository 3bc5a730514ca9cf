#ifndef TALVOR_TOOL_OBJECTDECODER_H
#define TALVOR_TOOL_OBJECTDECODER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ClassCatalog.h"
#include "DatabaseFiles.h"
#include "Value.h"

// Turns stored records into values by their class description alone, with
// no compiled class: fixed slots, descriptors into the variable part,
// embedded objects, and collections, whose block chains it follows through
// the System records. Every check a reader must make is made; what fails is
// noted as a problem ("where: what") and the value is marked unreadable, so
// that one damaged record never stops a dump or a check.
//
// A collection of plain values records their type code (a dictionary its
// key's in the high byte); elements of a collection that records none
// (references, and collections written before the code was kept) are told
// apart by their bytes: 8 bytes with a valid byte of 0 or 1 are an
// identifier, a run ending in its only NUL is a string, anything else is
// shown as bytes.
class ObjectDecoder {
public:
    // A reference met while decoding, with the class its member names (null
    // for collection elements, whose type is not recorded).
    struct Reference {
        oObjectId oid;
        const oInterface *expected;
        std::string where;
    };

    ObjectDecoder(const DatabaseFiles &files, const ClassCatalog &catalog);

    // The members of a record of `cls`, as an OBJECT value.
    Value decode(const oInterface *cls, const char *bytes, unsigned long size, const std::string &where);
    // A 24-byte collection record; kind 1 a sequence, 2 a dictionary.
    Value collection(const char *bytes, unsigned long size, int kind, const std::string &where);

    const std::vector<std::string> &problems() const { return found; }
    const std::vector<Reference> &references() const { return met; }
    // The record numbers of the blocks whose chains were walked.
    const std::vector<std::uint32_t> &blocks() const { return walked; }
    // Forgets the problems, references and blocks noted so far.
    void clear();

private:
    const std::vector<ClassCatalog::Slot> &slotsOf(const oInterface *cls);
    Value slotValue(const ClassCatalog::Slot &slot, const char *bytes, unsigned long size, const std::string &where);
    Value described(const ClassCatalog::Slot &slot, const char *value, unsigned long length,
                    const std::string &where);
    Value reference(const oObjectId &oid, const oInterface *expected, const std::string &where);
    // A fixed-size value of a plain type (tShort to tBoolean) from its bytes.
    static Value fixedValue(oMember::types type, const char *at);
    // An element of the collection's recorded type code; 0 guesses.
    Value element(const char *bytes, unsigned long length, unsigned code, const std::string &where);
    Value guessedElement(const char *bytes, unsigned long length, const std::string &where);
    // A dictionary key as the text it is printed under.
    static std::string keyText(const Value &key);
    // Appends a block's elements to a LIST or DICTIONARY; false when they do
    // not parse.
    bool blockElements(const char *bytes, unsigned long length, unsigned code, Value &into, const std::string &where);
    Value problem(const std::string &where, const std::string &what);

    const DatabaseFiles &files;
    const ClassCatalog &catalog;
    std::map<const oInterface *, std::vector<ClassCatalog::Slot> > slotCache;
    std::vector<std::string> found;
    std::vector<Reference> met;
    std::vector<std::uint32_t> walked;
};

#endif
