#ifndef TALVOR_TOOL_CLASSRENUMBERING_H
#define TALVOR_TOOL_CLASSRENUMBERING_H

#include <cstdint>
#include <map>
#include <string>

#include "ClassCatalog.h"
#include "DatabaseFiles.h"

class MigrationPlan;
class SchemaFile;

// A class's id is its place among the classes of its database, so dropping
// a class moves every class after it down. The identifiers of their objects
// move with them wherever they are stored: in reference members, in the
// embedded objects of a record, and in the blocks of collections of
// references. This rewrites them in records laid out by the new schema.
class ClassRenumbering {
public:
    // New record contents of System records (collection blocks), by number.
    using Blocks = std::map<std::uint32_t, std::string>;

    ClassRenumbering(const MigrationPlan &plan, const SchemaFile &schema, const DatabaseFiles &files);

    bool any() const { return !moved.empty(); }
    // The identifier with its class's new id; others unchanged.
    oObjectId map(const oObjectId &oid) const;
    // Rewrites in place the identifiers of the record `bytes` of `cls`, and
    // adds the blocks of its collections of references that change to `blocks`.
    void record(const oInterface *cls, std::string &bytes, Blocks &blocks) const;

private:
    // The part of `bytes` from `base`, `size` bytes, is a record of `cls`.
    void slots(const oInterface *cls, std::string &bytes, unsigned long base, unsigned long size,
               Blocks &blocks) const;
    // The collection record at `collection`; `dictionary` for the entries of a dictionary.
    void chain(const char *collection, bool dictionary, Blocks &blocks) const;
    // Rewrites the 8 bytes at `at` when they name an object whose class moves.
    bool mapAt(char *at) const;

    const SchemaFile &schema;
    const DatabaseFiles &files;
    std::map<std::uint16_t, std::uint16_t> moved;  // old class id -> new
};

#endif
