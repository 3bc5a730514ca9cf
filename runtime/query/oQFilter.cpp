#include "query/oQFilter.h"

namespace {
bool isLogical(const oQItem *item) {
    if (!item->isOperator()) return false;
    oQOperator::types type = static_cast<const oQOperator *>(item)->getType();
    return type == oQOperator::opAnd || type == oQOperator::opOr;
}

bool isComparison(const oQItem *item) {
    return item->isOperator() && static_cast<const oQOperator *>(item)->isComparison();
}

bool isMember(const oQItem *item) { return item->isValue() && static_cast<const oQValue *>(item)->isBound(); }

// Whether items[start..end] hold no member: a constant the evaluator reduces
// the same way for every record.
bool isConstant(const oArray<oQItem *> &items, int start, int end) {
    if (start > end) return false;
    for (int i = start; i <= end; ++i)
        if (isMember(items[i])) return false;
    return true;
}
}  // namespace

bool oQFilter::compile(const oArray<oQItem *> &items, const Constant &constant) {
    count = 0;
    needed = 0;
    int last = static_cast<int>(items.getCount()) - 1;
    Test compiled[MAX_TESTS];
    unsigned made = 0;
    unsigned long reach = 0;
    // AND and OR bind less tightly than anything else: the predicate is a
    // run of segments between them, each reduced on its own.
    for (int start = 0; start <= last;) {
        int end = start;
        while (end <= last && !isLogical(items[end])) ++end;
        if (end == start || made == MAX_TESTS) return false;
        Test &test = compiled[made];
        if (!compileSegment(items, start, end - 1, constant, test)) return false;
        test.startsGroup =
            start > 0 && static_cast<const oQOperator *>(items[start - 1])->getType() == oQOperator::opOr;
        ++made;
        if (test.reach > reach) reach = test.reach;
        if (end == last) return false;  // an operator at the end
        start = end + 1;
    }
    if (made == 0) return false;
    for (unsigned i = 0; i < made; ++i) tests[i] = compiled[i];
    count = made;
    needed = reach;
    return true;
}

bool oQFilter::compileSegment(const oArray<oQItem *> &items, int start, int end, const Constant &constant,
                              Test &test) {
    // A boolean member alone is true when its byte is not zero.
    if (start == end) {
        const oQValue *value = items[start]->isValue() ? static_cast<const oQValue *>(items[start]) : nullptr;
        if (value == nullptr || value->getValueType() != oQValue::vBoolean || !readable(value, test)) return false;
        test.op = NONE;
        test.memberOnLeft = true;
        test.constant = 0;
        return true;
    }
    // One comparison between a member alone and a constant.
    int at = -1;
    for (int i = start; i <= end; ++i) {
        if (!isComparison(items[i])) continue;
        if (at >= 0) return false;
        at = i;
    }
    if (at < 0) return false;
    bool memberOnLeft = at == start + 1 && isMember(items[start]);
    if (!memberOnLeft && (at != end - 1 || !isMember(items[end]))) return false;
    int memberAt = memberOnLeft ? start : end;
    int constantStart = memberOnLeft ? at + 1 : start;
    int constantEnd = memberOnLeft ? end : at - 1;
    if (!isConstant(items, constantStart, constantEnd)) return false;
    const oQValue *member = static_cast<const oQValue *>(items[memberAt]);
    if (!readable(member, test)) return false;
    const oQValue *value = constant(constantStart, constantEnd);
    std::int64_t wide;
    if (value == nullptr || !value->getInteger(wide)) return false;
    test.op = static_cast<std::uint8_t>(static_cast<const oQOperator *>(items[at])->getType());
    test.memberOnLeft = memberOnLeft;
    test.constant = wide;
    return true;
}

// A member of the scanned record whose slot holds its value: a bound value
// that takes no step through a reference, of a type read from a fixed slot
// at least as wide as the type.
bool oQFilter::readable(const oQValue *value, Test &test) {
    if (!value->isBound()) return false;
    const oMember *member = value->getMember();
    oMember::types type = member->getType();
    unsigned long width;
    switch (value->getValueType()) {
        case oQValue::vShort: test.read = SHORT, width = 2; break;
        case oQValue::vUShort: test.read = USHORT, width = 2; break;
        case oQValue::vLong: test.read = LONG, width = 4; break;
        case oQValue::vULong: test.read = ULONG, width = 4; break;
        case oQValue::vBoolean: test.read = TRUTH, width = 1; break;
        default: return false;
    }
    // The decoder copies the type's width out of a slot at least that wide.
    if (!oMember::isFixedSlot(type) || type == oMember::tRef || oMember::getStreamSize(type) != width ||
        member->getStreamSize() < width)
        return false;
    test.offset = static_cast<std::uint32_t>(member->getStreamOffset());
    test.reach = member->getStreamOffset() + member->getStreamSize();
    return true;
}
