#ifndef TALVOR_TOOL_MIGRATIONPLAN_H
#define TALVOR_TOOL_MIGRATIONPLAN_H

#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ClassCatalog.h"

class SchemaFile;

// What bringing a database to the classes of a new schema takes, worked out
// from the two sets of class descriptions alone: classes matched by name and
// members by name within their class, after the declared renames. Every
// object keeps its record number; a class's records are rewritten when
// their slots change; a member that moves between a class and its bases
// keeps its values in the objects that still have it. A class dropped with
// --drop loses its objects; since a class's id is its place in the
// database, each class after it moves down one id, and so does every
// identifier of its objects.
// What cannot be carried over (a type that does not convert, a base that
// would come after its class, data dropped without being declared) is
// refused with the reason before anything is written.
class MigrationPlan {
public:
    struct Refused : std::runtime_error {
        explicit Refused(const std::string &what) : std::runtime_error(what) {}
    };

    // What the user declared: renames and the data that may be dropped.
    struct Options {
        std::map<std::string, std::string> classRenames;                           // old -> new
        std::map<std::string, std::map<std::string, std::string> > memberRenames;  // old class: old -> new
        std::set<std::string> drops;  // "Class" or "Class.member", by old names
    };

    // How one slot of a new record is filled.
    enum Fill { ZERO, COPY, NUMBER, RETARGET };
    struct SlotMove {
        Fill fill = ZERO;
        int source = -1;                     // the slot of the old record, for every fill but ZERO
        const oInterface *target = nullptr;  // RETARGET: the class every reference must derive from
    };

    struct ClassPlan {
        std::string oldName;  // empty for a new class
        std::string newName;
        unsigned short id = 0;     // in the new schema (a dropped class: its id before)
        unsigned short oldId = 0;  // in the database; 0 for a new class
        const oInterface *oldClass = nullptr;
        const oInterface *newClass = nullptr;
        std::vector<ClassCatalog::Slot> oldSlots;
        std::vector<ClassCatalog::Slot> newSlots;
        std::vector<SlotMove> moves;  // one per new slot
        // Of the class's own members, as the plan prints them.
        std::vector<std::string> added, removed, renamed, retyped, moved;
        std::string bases;  // "Old -> New" when its direct bases change
        unsigned long objects = 0;
        bool reordered = false;  // its own members kept change their order
        bool rewrite = false;    // its records change
        // Not in the new schema and dropped as declared (newName stays the
        // old name, newClass null): its objects are deleted.
        bool dropped = false;
    };

    MigrationPlan(const ClassCatalog &catalog, const SchemaFile &schema, const Options &options);

    // The classes in id order: the database's, then the new ones.
    const std::vector<ClassPlan> &classes() const { return plans; }
    std::vector<ClassPlan> &classes() { return plans; }
    // The class a plan maps an old class id to, in the new schema.
    const oInterface *newClassOf(unsigned short oldId) const;
    // Whether a class that stays changes its id.
    bool renumbers() const;
    void print(std::ostream &out) const;

private:
    void matchClasses(const ClassCatalog &catalog, const SchemaFile &schema);
    void matchMembers(ClassPlan &plan);
    void checkBases(ClassPlan &plan) const;
    const ClassPlan *planOf(const oInterface *newClass) const;
    const ClassPlan *planOfOld(const std::string &oldName) const;
    SlotMove convert(const ClassPlan &plan, const ClassCatalog::Slot &from, const ClassCatalog::Slot &to,
                     const std::string &member) const;
    std::string oldNameOf(const std::string &newName) const;
    std::string newNameOf(const std::string &oldName) const;
    // The owner class of each slot, by the class's bases first.
    static std::vector<std::string> ownersOf(const oInterface *cls);

    Options options;
    std::vector<ClassPlan> plans;
};

#endif
