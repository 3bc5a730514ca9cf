#include "query/oQPredicate.h"

#include "core/d_Binary.h"
#include "core/d_Error.h"
#include "core/oMemoryManager.h"
#include "objects/d_Object.h"
#include "query/oQTokenizer.h"
#include "query/oQValueRef.h"
#include "schema/oInterfaceManager.h"
#include "schema/oStreamable.h"
#include "storage/oStorage.h"

namespace {

// The step a path's value is read into: the last of its chain.
oQValue *lastStep(oQValue *step) {
    while (step->getValueType() == oQValue::vRef && static_cast<oQValueRef *>(step)->getPathNext() != nullptr)
        step = static_cast<oQValueRef *>(step)->getPathNext();
    return step;
}

// Reads the record of the object an identifier names; false for a null
// identifier and for an object that is not stored (deleted, reserved, or a
// number the class's segment never handed out).
bool readReferenced(oStorage *storage, const oObjectId &oid, d_Binary &record) {
    if (!oid.isValid()) return false;
    unsigned long ref = oInterfaceManager::getRefId(oid.classId);
    unsigned long count;
    storage->countRecords(ref, count);
    return oid.record < count && storage->getRecord(ref, oid.record, record);
}

// 4108 for a record of the storage that does not hold the value's member.
[[noreturn]] void raiseUndecodable(oStorage *storage, const oQValue *value, unsigned long size) {
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    const oInterface *cls =
        registry == nullptr ? nullptr : registry->searchInterface(storage->getDomain(), value->getClassId());
    oStreamable::raiseUndecodable(cls, value->getMember(), size);
}

}  // namespace

oQPredicate::oQPredicate(oDomain *domain, const oInterface *scanned, const char *text) : terms(0) {
    if (text != nullptr) oQTokenizer(domain, scanned).parse(text, items.list);
    oMemoryManager::require(terms.assign(items.list));
    for (unsigned long i = 0; i < items.list.getCount(); ++i) {
        if (!items.list[i]->isValue() || !static_cast<oQValue *>(items.list[i])->isBound()) continue;
        oQValue *path = static_cast<oQValue *>(items.list[i]);
        paths.push_back(path);
        terms.replace(lastStep(path), i);
    }
    oQEvaluator constants;
    filter.compile(items.list, [&](int start, int end) -> const oQValue * {
        // A constant that cannot be computed now is left to the evaluator,
        // which meets the same failure at the first record, if any.
        try {
            return constants.reduce(items.list, start, end);
        } catch (d_Error *error) {
            delete error;
            return nullptr;
        }
    });
}

bool oQPredicate::read(oStorage *storage, const char *record, unsigned long size) {
    for (oQValue *path : paths)
        if (!readPath(storage, record, size, path)) return false;
    return true;
}

bool oQPredicate::readPath(oStorage *storage, const char *record, unsigned long size, oQValue *step) {
    if (!step->fill(record, size)) raiseUndecodable(storage, step, size);
    while (step->getValueType() == oQValue::vRef) {
        oQValueRef *reference = static_cast<oQValueRef *>(step);
        if (reference->getPathNext() == nullptr) return true;  // the path ends at the reference itself
        d_Binary referenced;
        const oObjectId &oid = reference->getValue().get_oid();
        if (!readReferenced(storage, oid, referenced)) return false;
        step = reference->getPathNext();
        if (!step->fill(referenced.data(), referenced.getLength())) {
            try {
                raiseUndecodable(storage, step, referenced.getLength());
            } catch (d_Error *cause) {
                d_Object::raiseUnloadable(oid, cause);
            }
        }
    }
    return true;
}
