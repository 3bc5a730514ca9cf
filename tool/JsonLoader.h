#ifndef TALVOR_TOOL_JSONLOADER_H
#define TALVOR_TOOL_JSONLOADER_H

#include <istream>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ClassCatalog.h"
#include "JsonReader.h"

class LoadedDatabase;
class SchemaFile;
class oStorage;

// Reads what `talvor dump --json` writes into a database: each line an
// object, made anew in its class (matched by name) with a record number of
// its own; references between the objects of the file are given the new
// numbers. All the objects are stored in one unit of change of the
// journal, so a failure or a stop leaves the database as it was.
//
// Members of the file that the class lacks are left out, and members the
// file lacks get their zero values; each is told once per class. A value of
// the wrong type fails, naming the line. Embedded objects are made from
// their JSON objects by their class. The database does not record the type
// of a collection's elements: without the ODL it was created from,
// collections are loaded when their elements are references to objects of
// the file or strings (a dictionary with string keys); with it, elements and
// keys of every type.
class JsonLoader {
public:
    struct Failure : std::runtime_error {
        explicit Failure(const std::string &what) : std::runtime_error(what) {}
    };

    // `schema`, when given, declares the element types of collections.
    JsonLoader(LoadedDatabase &db, std::ostream &report, const SchemaFile *schema = nullptr);

    // Reads every line first: nothing is written unless all of them parse.
    void read(std::istream &in);
    void write();
    std::size_t objects() const { return items.size(); }

private:
    struct Name {
        unsigned long line;
        std::string name;
        JsonValue object;
    };
    struct Item {
        unsigned long line;
        const oInterface *cls;
        std::string id;
        JsonValue members;
        std::uint32_t number;
    };

    // The record of an object (or an embedded object) of class `owner`.
    std::string record(const Item &item, const oInterface *owner, const JsonValue &members);
    std::string embeddedRecord(const Item &item, const ClassCatalog::Slot &slot, const JsonValue &json);
    std::string value(const Item &item, const oInterface *owner, const ClassCatalog::Slot &slot,
                      const JsonValue &json);
    std::string number(const Item &item, const ClassCatalog::Slot &slot, const JsonValue &json) const;
    std::string reference(const Item &item, const std::string &member, const JsonValue &json) const;
    // A collection record with its blocks stored; kind 1 a sequence, 2 a dictionary.
    std::string collection(const Item &item, const oInterface *owner, const ClassCatalog::Slot &slot,
                           const JsonValue &json);
    // An element of no declared type: a reference, or a string when no schema is given.
    std::string element(const Item &item, const std::string &member, const JsonValue &json, bool &isReference) const;
    // An element or key of the member type `type`.
    std::string typedElement(const Item &item, const std::string &member, unsigned type, const JsonValue &json);
    // A dictionary key's text as the JSON value of its type.
    static JsonValue keyValue(unsigned type, const std::string &text);
    std::string storeBlocks(const std::vector<std::string> &elements, std::uint16_t code);
    // Stores blocks of at most BLOCK_SIZE elements, chained, the last one
    // leading to `next`; their identifiers.
    std::vector<oObjectId> addBlocks(const std::vector<std::string> &elements);
    // Adds the names of the file to the database's names dictionary.
    void bindNames();
    void tell(const Item &item, const std::string &cls, const std::string &member, const std::string &what);
    [[noreturn]] void fail(const Item &item, const std::string &member, const std::string &what) const;

    LoadedDatabase &db;
    std::ostream &report;
    const SchemaFile *schema;
    oStorage *storage;
    std::vector<Item> items;
    std::vector<Name> names;
    std::map<std::string, oObjectId> numbers;  // identifier in the file -> the new object
    std::set<std::string> told;                // "Class.member" already reported
    std::string within;                        // the path of the embedded object being read: "where."
};

#endif
