#ifndef TALVOR_TOOL_RECORDCONVERTER_H
#define TALVOR_TOOL_RECORDCONVERTER_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "MigrationPlan.h"

class SchemaFile;

// Writes an object's record again in its class's new layout, as the runtime
// would write the object: the slots in the new order, each value carried
// over (converted where its number type changed) or the zero value of a
// member that is new, the variable part appended in slot order. A value
// that cannot be carried over (a number that does not fit, a reference to
// an object of a class the member no longer admits, a collection whose
// elements are of another type than the new schema declares) is refused,
// naming the object and the value.
class RecordConverter {
public:
    struct Misfit : std::runtime_error {
        explicit Misfit(const std::string &what) : std::runtime_error(what) {}
    };

    RecordConverter(const MigrationPlan &plan, const ClassCatalog &catalog, const SchemaFile &schema);

    // The record of object `number` of the class in the new layout.
    std::string convert(const MigrationPlan::ClassPlan &cls, const char *record, unsigned long size,
                        std::uint32_t recordNumber) const;

    // The 24-byte records of the collections the object holds in members
    // that the new layout drops: their blocks belong to nothing afterwards.
    std::vector<std::string> droppedCollections(const MigrationPlan::ClassPlan &cls, const char *record,
                                                unsigned long size) const;

    // The record of an object whose members all hold their zero values.
    static std::string zeroRecord(const std::vector<ClassCatalog::Slot> &slots);
    // The variable-part bytes of a member's zero value (0 bytes for a slot
    // that has none).
    static std::string zeroValue(const ClassCatalog::Slot &slot);

private:
    std::string number(const ClassCatalog::Slot &from, const ClassCatalog::Slot &to, const char *bytes,
                       const oObjectId &who) const;
    void checkTarget(const MigrationPlan::SlotMove &move, const ClassCatalog::Slot &slot, const char *bytes,
                     const oObjectId &who) const;
    void checkElements(const MigrationPlan::ClassPlan &cls, const ClassCatalog::Slot &slot, const std::string &value,
                       const oObjectId &who) const;

    const MigrationPlan &plan;
    const ClassCatalog &catalog;
    const SchemaFile &schema;
};

#endif
