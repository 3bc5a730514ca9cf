#ifndef TALVOR_QUERY_OQVALUE_H
#define TALVOR_QUERY_OQVALUE_H

#include <cstdint>

#include "core/d_Binary.h"
#include "query/oQItem.h"
#include "query/oQOperator.h"
#include "schema/oMember.h"

// An operand of a predicate: a literal, a value computed while evaluating, or
// a value bound to a member of a class that is filled from each record
// scanned. The typed subclasses hold the value and compute the operators
// that have a meaning for their type; the base holds nothing and computes
// nothing.
class oQValue : public oQItem {
public:
    // vLongLong is no member type: it holds number literals and arithmetic
    // that involves one, wide enough for every member value and literal.
    enum types { vShort = 0, vUShort = 1, vLong = 2, vULong = 3, vLongLong = 4, vBoolean = 6, vString = 7, vRef = 8 };

    explicit oQValue(types valueType);
    virtual ~oQValue() {}
    oQValue(const oQValue &) = delete;
    oQValue &operator=(const oQValue &) = delete;

    // `this op right` as a new value owned by the caller; null when the
    // combination of operator and operand types has no meaning. NOT is
    // computed without a right operand.
    virtual oQValue *compute(oQOperator *op, oQValue *right);
    // The truth of the comparison `this op right` when it can be had without
    // making a value (the integer types can): true with `truth` set. False
    // leaves the answer to compute().
    virtual bool compareInPlace(oQOperator *, oQValue *, bool &) { return false; }

    // The value of any of the integer types, widened; false for the others.
    virtual bool getInteger(std::int64_t &) const { return false; }

    // A value of the type that holds members of the given type, or null when
    // predicates cannot compare members of that type.
    static oQValue *makeFor(oMember::types memberType);

    // Binds the value to a member of the class with the given id.
    void dynamicBind(unsigned short boundClassId, oMember *boundMember);
    bool isBound() const { return member != nullptr; }
    unsigned short getClassId() const { return classId; }
    oMember *getMember() const { return member; }
    types getValueType() const { return static_cast<types>(valueType); }

    // Reads the bound member out of a record; false when the record does not
    // hold a readable value for it.
    bool fill(const char *record, unsigned long size);

protected:
    // Where the record decoder writes a value of the bound member's type.
    virtual char *valueAddress() { return nullptr; }

    std::int32_t valueType;
    std::uint16_t classId;
    oMember *member;
};

#endif
