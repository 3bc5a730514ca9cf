#ifndef TALVOR_TOOL_MIGRATOR_H
#define TALVOR_TOOL_MIGRATOR_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "DictionaryRecords.h"
#include "MigrationPlan.h"

class LoadedDatabase;
class ObjectDecoder;
class SchemaFile;
class oStorage;

// Carries a migration plan out on an open database, as one unit of change
// of its storage: every rewritten record and every changed entry of the
// system dictionary goes through the rollback journal, so a process stopped
// at any point leaves the database as it was before or as it is after. The
// files of new classes (and the new names of renamed ones) are made before
// the unit and the old names (and dropped classes' files) removed after it;
// in between they are files no segment names.
class Migrator {
public:
    struct Failure : std::runtime_error {
        explicit Failure(const std::string &what) : std::runtime_error(what) {}
    };

    Migrator(LoadedDatabase &db, MigrationPlan &plan, const SchemaFile &schema);

    // Counts the objects of every class into the plan.
    void countObjects();
    // Converts every record that the plan rewrites or checks, writing
    // nothing: a value that does not fit is refused as in run().
    void verify();
    // Converts and writes; on any failure the database is left as it was
    // and the failure (RecordConverter::Misfit, Failure, d_Error*) passed on.
    void run();
    unsigned long rewritten() const { return rewrittenCount; }
    // The names bound to objects of dropped classes: they are unbound.
    std::vector<std::string> droppedNames() const;

private:
    // The record operations, on reference segment `ref` of the storage.
    void set(unsigned long ref, std::uint32_t number, const std::string &bytes);
    std::uint32_t add(const std::string &bytes);
    std::string current(unsigned long ref, std::uint32_t number) const;

    void convertRecords(bool write);
    // A reference to an object of this database whose class is dropped.
    bool isDropped(const oObjectId &oid) const;
    bool dropsClasses() const;
    // An entry of the names dictionary that names an object of a dropped class.
    bool isNameOfDropped(const std::string &entry) const;
    // Refuses when the converted record `bytes` of an object that stays
    // refers to an object that is dropped.
    void checkDroppedReferences(ObjectDecoder &decoder, const MigrationPlan::ClassPlan &plan,
                                const std::string &bytes, std::uint32_t number) const;
    // Deletes the objects of dropped classes with their collections' blocks.
    void deleteDroppedObjects();
    // Unbinds the names of dropped objects; the others follow their classes' new ids.
    void rewriteNames();
    // Gives the records of every class that moves to its new reference segment.
    void moveRecordOwners();
    // Deletes the description of a dropped class from both lists.
    void dropClass(const MigrationPlan::ClassPlan &plan, DictionaryRecords::List &classes,
                   DictionaryRecords::List &segments);
    // Deletes the blocks of the collections whose 24-byte records are given.
    void deleteChains(const std::vector<std::string> &collections);
    void updateDictionary();
    // Describes an existing class again; `classes` holds the sysClass ids.
    void describeClass(const MigrationPlan::ClassPlan &plan, const DictionaryRecords::List &classes,
                       DictionaryRecords::List &segments);
    // The sysClass ids of the class's direct bases in the new schema.
    std::vector<oObjectId> baseIdsOf(const MigrationPlan::ClassPlan &plan,
                                     const DictionaryRecords::List &classes) const;
    // Describes a new class; the sysClass ids of the classes so far come in `classes`.
    void addClass(const MigrationPlan::ClassPlan &plan, DictionaryRecords::List &classes,
                  DictionaryRecords::List &segments);
    // Writes a varray of references over the blocks it had (more are added,
    // the rest deleted) and returns its 24-byte record.
    std::string writeList(const std::vector<std::uint32_t> &blocks, const std::vector<oObjectId> &elements);
    std::string oldMemberName(const MigrationPlan::ClassPlan &plan, const std::string &member) const;

    void makeFiles();
    void removeMade();
    void removeOldNames();

    LoadedDatabase &db;
    MigrationPlan &plan;
    const SchemaFile &schema;
    oStorage *storage;
    std::string domain;
    std::string segmentDir;  // the directory the dictionary names for segments
    std::vector<std::string> made;
    unsigned long rewrittenCount = 0;
};

#endif
