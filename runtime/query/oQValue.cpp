/*
 * Base of predicate operands: picks the typed value class for a member type, binds it to a class's
 * member, and decodes that member from a record into the address the subclass exposes.
 */
#include "query/oQValue.h"

#include "core/oMemoryManager.h"
#include "query/oQValueBoolean.h"
#include "query/oQValueInteger.h"
#include "query/oQValueRef.h"
#include "query/oQValueString.h"
#include "schema/oStreamable.h"

oQValue::oQValue(types valueType) : oQItem(VALUE), valueType(valueType), classId(0), member(nullptr) {}

// The base holds no value, so every operator is without meaning for it.
oQValue *oQValue::compute(oQOperator *, oQValue *) { return nullptr; }

oQValue *oQValue::makeFor(oMember::types memberType) {
    switch (memberType) {
        case oMember::tShort: return oMemoryManager::create<oQValueShort>();
        case oMember::tUShort: return oMemoryManager::create<oQValueUShort>();
        case oMember::tLong: return oMemoryManager::create<oQValueLong>();
        case oMember::tULong: return oMemoryManager::create<oQValueULong>();
        case oMember::tBoolean: return oMemoryManager::create<oQValueBoolean>();
        case oMember::tString: return oMemoryManager::create<oQValueString>();
        case oMember::tRef: return oMemoryManager::create<oQValueRef>();
        // Any other member type is one predicates cannot compare.
        default: return nullptr;
    }
}

void oQValue::dynamicBind(unsigned short boundClassId, oMember *boundMember) {
    classId = boundClassId;
    member = boundMember;
}

bool oQValue::fill(const char *record, unsigned long size) {
    char *address = valueAddress();
    // An unbound value, or the base that exposes no address, reads nothing.
    if (member == nullptr || address == nullptr) return false;
    return oStreamable::memberValueFromStream(address, record, size, member);
}
