#include "query/oSQLLanguage.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "collections/d_Varray.h"
#include "core/d_Error.h"
#include "core/oMemoryManager.h"
#include "objects/d_Object.h"
#include "objects/oObjectManager.h"
#include "query/oQFilter.h"
#include "query/oQItems.h"
#include "query/oQOperator.h"
#include "query/oQValueBoolean.h"
#include "query/oQValueInteger.h"
#include "query/oQValueRef.h"
#include "query/oQValueString.h"
#include "schema/oInterface.h"
#include "schema/oInterfaceManager.h"
#include "storage/oRecordWalk.h"
#include "storage/oStorage.h"

#ifndef TALVOR_SINGLE_THREAD
oMutex oSQLLanguage::_lock;
#endif

namespace {

// Raises a syntax error whose detail is the concatenation of the parts.
[[noreturn]] void raiseSyntax(std::initializer_list<std::string> parts) {
    d_Error::raise(d_Error_QuerySyntax, [&](d_Error &error) {
        for (const std::string &part : parts) error << part.c_str();
    });
}

std::string nameOf(const oInterface *iface) { return iface->getName().c_str(); }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool isIdentifierChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

unsigned long identifierLength(const char *text) {
    unsigned long length = 0;
    while (isIdentifierChar(text[length])) ++length;
    return length;
}

// The length of a path separator ('.' or "->") at the start of the text; 0 for none.
unsigned long separatorLength(const char *text) {
    if (text[0] == '.') return 1;
    return text[0] == '-' && text[1] == '>' ? 2 : 0;
}

// The value of the member a path step names, bound to it. Only stored
// members of the types that predicates compare can be read from a record.
// A member declared by any ancestor is there too: a base's slots begin the
// record of every class derived from it, at the offsets the base gives them.
oQValue *makeStepValue(const oInterface *current, const std::string &memberName) {
    oMember *member = current->searchInheritedMember(memberName.c_str());
    if (member == nullptr) raiseSyntax({": <", memberName, "> is not a member of class <", nameOf(current), ">."});
    oQValue *value = oQValue::makeFor(member->getType());
    if (value == nullptr)
        raiseSyntax(
            {": <", memberName, "> of class <", nameOf(current), "> has a type that predicates do not compare."});
    if (!member->isPersistent()) {
        oQItem::release(value);
        raiseSyntax({": <", memberName, "> of class <", nameOf(current), "> is not stored."});
    }
    value->dynamicBind(current->getId(), member);
    return value;
}

// Operands and binary operators must alternate, beginning and ending with an
// operand; NOT may stand in front of any operand. Each token that made an
// item is checked as it comes, so an error can quote it and its predecessor.
class TokenOrder {
public:
    void accept(const oQItem *item, const char *token, unsigned long length) {
        std::string text(token, length);
        if (item->isValue()) {
            if (!expectOperand) raiseSyntax({": two operands in a row <", previous, "> <", text, ">."});
            expectOperand = false;
        } else if (static_cast<const oQOperator *>(item)->isUnary()) {
            if (!expectOperand) raiseSyntax({": missing operator before <", text, ">."});
        } else {
            if (expectOperand) raiseSyntax({": missing operand before <", text, ">."});
            expectOperand = true;
        }
        previous = text;
    }
    void finish() const {
        if (expectOperand && !previous.empty()) raiseSyntax({": operator at the end <", previous, ">."});
    }

private:
    bool expectOperand = true;
    std::string previous;
};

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

bool isBinaryOperator(const oQItem *item) {
    return item->isOperator() && !static_cast<const oQOperator *>(item)->isUnary();
}

bool isNot(const oQItem *item) { return item->isOperator() && static_cast<const oQOperator *>(item)->isUnary(); }

// Keeps a computed value alive until the evaluation ends and hands it back;
// null stays null.
oQValue *kept(oQValue *result, oQItems &pool) {
    if (result != nullptr) oQItem::append(pool.list, result);
    return result;
}

// The operands and binary operators met so far whose reduction waits for an
// operator that binds less tightly. Each item goes on and off once, so an
// evaluation costs time linear in the number of items. The stacks are
// borrowed, so that a scan keeps their room from one record to the next.
class ReductionStacks {
public:
    // Comparisons that need no new value give one of `truths` (false, true),
    // which outlive the evaluation and are never changed.
    ReductionStacks(std::vector<oQValue *> &operands, std::vector<oQOperator *> &operators, oQValue *const *truths)
        : operands(operands), operators(operators), truths(truths) {
        operands.clear();
        operators.clear();
    }
    void pushOperand(oQValue *value) { operands.push_back(value); }
    // Reduces every waiting operator that binds at least as tightly as
    // `precedence` (so equal precedences group from the left), then lets
    // the new operator wait; false when a computation has no result.
    bool pushOperator(oQOperator *op, oQItems &pool) {
        if (!reduceWhile(op->getPrecedence(), pool)) return false;
        operators.push_back(op);
        return true;
    }
    // Reduces what is left to one value; null when a computation fails.
    oQValue *finish(oQItems &pool) {
        if (!reduceWhile(LOWEST, pool) || operands.size() != 1) return nullptr;
        return operands.back();
    }

private:
    static const long LOWEST = -1;

    bool reduceWhile(long precedence, oQItems &pool) {
        while (!operators.empty() && operators.back()->getPrecedence() >= precedence) {
            if (operands.size() < 2) return false;
            oQValue *right = operands.back();
            operands.pop_back();
            bool truth;
            oQValue *result = operands.back()->compareInPlace(operators.back(), right, truth)
                                  ? truths[truth ? 1 : 0]
                                  : kept(operands.back()->compute(operators.back(), right), pool);
            operators.pop_back();
            if (result == nullptr) return false;
            operands.back() = result;
        }
        return true;
    }

    std::vector<oQValue *> &operands;
    std::vector<oQOperator *> &operators;
    oQValue *const *truths;
};

// Holds the object manager's lock, while the manager runs, for its scope:
// commits of other threads write the storages under that lock.
class StorageHold {
public:
#ifndef TALVOR_SINGLE_THREAD
    StorageHold() : held(nullptr) {
        oObjectManager *manager = oObjectManager::getInstance();
        if (manager != nullptr && manager->storageLock().acquire()) held = &manager->storageLock();
    }
    ~StorageHold() {
        if (held != nullptr) held->release();
    }
    StorageHold(const StorageHold &) = delete;
    StorageHold &operator=(const StorageHold &) = delete;

private:
    oMutex *held;
#endif
};

}  // namespace

void oSQLLanguage::parse(oDomain *domain, const oInterface *scanned, const d_String &text, oArray<oQItem *> &items) {
    const char *all = text.c_str();
    TokenOrder order;
    unsigned long at = 0;
    for (;;) {
        while (isBlank(all[at])) ++at;
        if (all[at] == '\0') break;
        const char *rest = all + at;
        unsigned long before = items.getCount();
        long used = checkForDynamic(rest, domain, scanned, items);
        if (used < 0) used = checkForString(rest, items);
        if (used < 0) used = searchForNumber(rest, items);
        if (used < 0) used = searchForOperator(rest, items);
        if (used < 0) raiseSyntax({": unknown symbol <", rest, ">."});
        if (items.getCount() > before) order.accept(items[before], rest, static_cast<unsigned long>(used));
        at += static_cast<unsigned long>(used);
    }
    order.finish();
}

long oSQLLanguage::checkForDynamic(const char *text, oDomain *domain, const oInterface *scanned,
                                   oArray<oQItem *> &items) {
    unsigned long at = identifierLength(text);
    if (at == 0) return -1;
    std::string lastName(text, at);
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    const oInterface *current = registry == nullptr ? nullptr : registry->searchInterface(domain, lastName.c_str());
    if (current == nullptr) return -1;
    const oInterface *owner = nullptr;  // the class of the reference last stepped through
    oQValueRef *previous = nullptr;
    unsigned long steps = 0;
    for (unsigned long separator = separatorLength(text + at); separator != 0;
         separator = separatorLength(text + at)) {
        // The steps of a path own each other in a chain that is freed
        // recursively: a bound keeps that within any thread's stack.
        if (++steps > MAX_PATH_STEPS)
            raiseSyntax({": the path <", std::string(text, at), "...> has more than ", std::to_string(MAX_PATH_STEPS),
                         " steps."});
        at += separator;
        unsigned long length = identifierLength(text + at);
        if (length == 0) raiseSyntax({": unknown field <", lastName, ">."});
        std::string memberName(text + at, length);
        at += length;
        // The first step is read from the scanned records themselves.
        if (previous == nullptr && current != scanned) {
            std::string queried = scanned == nullptr ? std::string() : " <" + nameOf(scanned) + ">";
            raiseSyntax({": <", nameOf(current), "> is not the class", queried, " being queried."});
        }
        if (current == nullptr)
            raiseSyntax({": <", lastName, "> of class <", nameOf(owner), "> refers to no known class."});
        oQValue *value = makeStepValue(current, memberName);
        if (previous == nullptr)
            oQItem::append(items, value);
        else
            previous->setPathNext(value);
        if (value->getValueType() != oQValue::vRef) break;
        previous = static_cast<oQValueRef *>(value);
        owner = current;
        current = value->getMember()->getEmbeddedInterface();
        lastName = memberName;
    }
    return static_cast<long>(at);
}

long oSQLLanguage::checkForString(const char *text, oArray<oQItem *> &items) {
    char quote = text[0];
    if (quote != '\'' && quote != '"') return -1;
    const char *close = std::strchr(text + 1, quote);
    if (close == nullptr || close == text + 1) raiseSyntax({": unterminated string."});
    std::string literal(text + 1, static_cast<std::size_t>(close - text - 1));
    oQItem::append(items, oMemoryManager::create<oQValueString>(literal.c_str()));
    return static_cast<long>(close - text + 1);
}

long oSQLLanguage::searchForNumber(const char *text, oArray<oQItem *> &items) {
    // A number is kept exactly as a 64-bit value, which holds every member
    // value; one beyond it would compare wrongly with whatever it was cut
    // to, so it is refused.
    const std::uint64_t most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t value = 0;
    bool tooLarge = false;
    long length = 0;
    for (; text[length] >= '0' && text[length] <= '9'; ++length) {
        std::uint64_t digit = static_cast<std::uint64_t>(text[length] - '0');
        if (value > (most - digit) / 10) tooLarge = true;
        if (!tooLarge) value = value * 10 + digit;
    }
    if (length == 0) return -1;
    if (tooLarge)
        raiseSyntax({": the number <", std::string(text, static_cast<std::size_t>(length)), "> is too large."});
    oQItem::append(items, oMemoryManager::create<oQValueLongLong>(static_cast<std::int64_t>(value)));
    return length;
}

long oSQLLanguage::searchForOperator(const char *text, oArray<oQItem *> &items) {
    struct Symbol {
        const char *text;
        oQOperator::types type;
    };
    // Two-character symbols before the one-character symbols they begin with.
    static const Symbol symbols[] = {{"=", oQOperator::opEq},  {">=", oQOperator::opGe}, {"<=", oQOperator::opLe},
                                     {"!=", oQOperator::opNe}, {"<>", oQOperator::opNe}, {">", oQOperator::opGt},
                                     {"<", oQOperator::opLt},  {"+", oQOperator::opAdd}, {"-", oQOperator::opSub},
                                     {"*", oQOperator::opMul}, {"/", oQOperator::opDiv}};
    // Keywords in any letter case; they also match as the start of a longer
    // word, whose rest is then read as the next token.
    static const Symbol keywords[] = {{"AND", oQOperator::opAnd},
                                      {"OR", oQOperator::opOr},
                                      {"NOT", oQOperator::opNot},
                                      {"LIKE", oQOperator::opLike}};
    for (const Symbol &symbol : symbols) {
        std::size_t length = std::strlen(symbol.text);
        if (std::strncmp(text, symbol.text, length) != 0) continue;
        oQItem::append(items, oMemoryManager::create<oQOperator>(symbol.type));
        return static_cast<long>(length);
    }
    char word[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < 4 && text[i] != '\0' && text[i] != ' '; ++i)
        word[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    for (const Symbol &keyword : keywords) {
        std::size_t length = std::strlen(keyword.text);
        if (std::strncmp(word, keyword.text, length) != 0) continue;
        oQItem::append(items, oMemoryManager::create<oQOperator>(keyword.type));
        return static_cast<long>(length);
    }
    return -1;
}

bool oSQLLanguage::evaluateObject(oStorage *storage, unsigned short, const char *record, unsigned long size,
                                  oArray<oQItem *> &items) {
    for (unsigned long i = 0; i < items.getCount(); ++i) {
        if (!items[i]->isValue()) continue;
        oQValue *value = static_cast<oQValue *>(items[i]);
        if (!value->isBound()) continue;
        if (!getValue(storage, record, size, value)) return false;
        items.replace(value, i);
    }
    return true;
}

namespace {
// 4108 for a record of the storage that does not hold the value's member.
[[noreturn]] void raiseUndecodable(oStorage *storage, const oQValue *value, unsigned long size) {
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    const oInterface *cls =
        registry == nullptr ? nullptr : registry->searchInterface(storage->getDomain(), value->getClassId());
    oStreamable::raiseUndecodable(cls, value->getMember(), size);
}
}  // namespace

bool oSQLLanguage::getValue(oStorage *storage, const char *record, unsigned long size, oQValue *&value) {
    if (!value->fill(record, size)) raiseUndecodable(storage, value, size);
    while (value->getValueType() == oQValue::vRef) {
        oQValueRef *step = static_cast<oQValueRef *>(value);
        if (step->getPathNext() == nullptr) return true;  // the path ends at the reference itself
        d_Binary referenced;
        const oObjectId &oid = step->getValue().get_oid();
        if (!readReferenced(storage, oid, referenced)) return false;
        value = step->getPathNext();
        if (!value->fill(referenced.data(), referenced.getLength())) {
            try {
                raiseUndecodable(storage, value, referenced.getLength());
            } catch (d_Error *cause) {
                d_Object::raiseUnloadable(oid, cause);
            }
        }
    }
    return true;
}

struct oSQLLanguage::Scratch {
    oQItems computed;
    std::vector<oQValue *> operands;
    std::vector<oQOperator *> operators;
    oQValueBoolean no{false};
    oQValueBoolean yes{true};
    oQValue *const truths[2] = {&no, &yes};
};

bool oSQLLanguage::evaluate(oArray<oQItem *> &items, int start, int end) {
    Scratch scratch;
    return evaluate(items, start, end, scratch);
}

bool oSQLLanguage::evaluate(oArray<oQItem *> &items, int start, int end, Scratch &scratch) {
    const oQValue *value = reduce(items, start, end, scratch);
    return value != nullptr && value->getValueType() == oQValue::vBoolean &&
           static_cast<const oQValueBoolean *>(value)->getValue();
}

const oQValue *oSQLLanguage::reduce(oArray<oQItem *> &items, int start, int end, Scratch &scratch) {
    if (start < 0 || end < start || static_cast<unsigned long>(end) >= items.getCount()) return nullptr;
    // Values computed by the previous evaluation go when this one starts (or
    // with the scratch): each result is read before the next evaluation.
    oQItems &computed = scratch.computed;
    oQItem::releaseAll(computed.list);
    // The common predicate, one comparison of two values, is answered
    // straight away when it needs no new value; the stacks give the same.
    bool truth;
    if (end - start == 2 && items[start]->isValue() && items[end]->isValue() && isBinaryOperator(items[start + 1]) &&
        static_cast<oQValue *>(items[start])
            ->compareInPlace(static_cast<oQOperator *>(items[start + 1]), static_cast<oQValue *>(items[end]), truth))
        return scratch.truths[truth ? 1 : 0];
    ReductionStacks stacks(scratch.operands, scratch.operators, scratch.truths);
    // One pass from the left. An operand comes with the run of NOT in front
    // of it, applied innermost first (NOT binds tightest); a binary operator
    // first reduces the waiting operators that bind at least as tightly.
    // So 2 + 3 * 4 = 14 takes the product, then the sum, then compares.
    int i = start;
    while (i <= end) {
        int operand = i;
        while (operand <= end && isNot(items[operand])) ++operand;
        if (operand > end || !items[operand]->isValue()) return nullptr;
        oQValue *value = static_cast<oQValue *>(items[operand]);
        for (int k = operand - 1; k >= i; --k) {
            value = kept(value->compute(static_cast<oQOperator *>(items[k]), nullptr), computed);
            if (value == nullptr) return nullptr;
        }
        stacks.pushOperand(value);
        i = operand + 1;
        if (i > end) break;
        if (!isBinaryOperator(items[i]) || i == end) return nullptr;
        if (!stacks.pushOperator(static_cast<oQOperator *>(items[i]), computed)) return nullptr;
        ++i;
    }
    return stacks.finish(computed);
}

bool oSQLLanguage::compile(oArray<oQItem *> &items, oQFilter &filter) {
    Scratch scratch;
    return filter.compile(items, [&](int start, int end) -> const oQValue * {
        // A constant that cannot be computed now is left to the evaluator,
        // which meets the same failure at the first record, if any.
        try {
            return reduce(items, start, end, scratch);
        } catch (d_Error *error) {
            delete error;
            return nullptr;
        }
    });
}

bool oSQLLanguage::matches(const Target &target, unsigned long number, const char *record, unsigned long size,
                           oArray<oQItem *> &items, oArray<oQItem *> &working, Scratch &scratch) {
    // The working list is copied from the items once per scan; a path that
    // the previous record replaced by its last step's value gets its first
    // step back.
    if (working.getCount() != items.getCount()) {
        oMemoryManager::require(working.assign(items));
    } else {
        for (unsigned long i = 0; i < items.getCount(); ++i)
            if (working[i] != items[i]) working.replace(items[i], i);
    }
    try {
        if (!evaluateObject(target.storage, target.classId, record, size, working)) return false;
    } catch (d_Error *cause) {
        // A record the predicate cannot read is reported, never taken for
        // one that does not match.
        d_Object::raiseUnloadable(oObjectId{1, target.databaseId, target.classId, static_cast<std::uint32_t>(number)},
                                  cause);
    }
    return evaluate(working, 0, static_cast<int>(working.getCount()) - 1, scratch);
}

void oSQLLanguage::executeQuery(const Target &target, const char *predicate, const Sink &onMatch) {
    oQItems items;
    if (predicate != nullptr && predicate[0] != '\0') {
        oInterfaceManager *registry = oInterfaceManager::getInstance();
        const oInterface *scanned =
            registry == nullptr ? nullptr : registry->searchInterface(target.domain, target.classId);
        parse(target.domain, scanned, predicate, items.list);
    }
    oQFilter filter;
    compile(items.list, filter);
    unsigned long ref = oInterfaceManager::getRefId(target.classId);
    // The object manager's lock first, as a commit takes it before a
    // trigger's query takes this one.
    [[maybe_unused]] StorageHold hold;
    TALVOR_LOCK(_lock);
    unsigned long count;
    target.storage->countRecords(ref, count);
    oArray<oQItem *> working(0);
    Scratch scratch;
    // Records are read where they lie in the mapping, and no place in it is
    // kept past a match: whatever the sink does to the storage cannot leave
    // the walk dangling. A pending shutdown is looked for every few thousand
    // records rather than on each.
    oRecordWalk walk(*target.storage, ref);
    for (unsigned long number = 0; number < count; ++number) {
        if (number % oStorage::SHUTDOWN_STRIDE == 0) target.storage->checkForShutdown();
        unsigned long size;
        const char *record = walk.view(number, size);
        if (record == nullptr) continue;
        if (filter.isCompiled() && size >= filter.getNeeded()) {
            if (!filter.matches(record)) continue;
        } else if (items.list.getCount() > 0 &&
                   !matches(target, number, record, size, items.list, working, scratch)) {
            continue;
        }
        d_Ref_Any found;
        found.setOid(1, target.databaseId, target.classId, number);
        if (!onMatch(found)) return;
        walk.forget();
    }
}

d_Ref_Any oSQLLanguage::executeOne(const Target &target, const char *predicate) {
    d_Ref_Any first;
    executeQuery(target, predicate, [&first](const d_Ref_Any &found) {
        first = found;
        return false;
    });
    return first;
}

unsigned long oSQLLanguage::countObjects(const Target &target, const char *predicate) {
    unsigned long count = 0;
    executeQuery(target, predicate, [&count](const d_Ref_Any &) {
        ++count;
        return true;
    });
    return count;
}

unsigned long oSQLLanguage::countObjects(oStorage *storage, unsigned short classId) {
    // The object manager's lock first, as a commit takes it before a
    // trigger's query takes this one.
    [[maybe_unused]] StorageHold hold;
    TALVOR_LOCK(_lock);
    unsigned long count;
    storage->countRecords(oInterfaceManager::getRefId(classId), count);
    return count;
}

// ---- scans of an open database ----

namespace {
// The class in the storage the object manager keeps for the handle.
oSQLLanguage::Target targetOf(d_Database *database, unsigned short classId) {
    oObjectManager *manager = oObjectManager::getInstance();
    oStorage *storage = database == nullptr || manager == nullptr ? nullptr : manager->getStorage(database);
    if (storage == nullptr) {
        d_Error::raise(d_Error_DatabaseClosed, " (no open database to query).");
    }
    return {storage, storage->getDomain(), static_cast<unsigned char>(storage->getId()), classId};
}
}  // namespace

void oSQLLanguage::executeQuery(d_Database *database, unsigned short classId, const char *predicate,
                                const Sink &onMatch) {
    executeQuery(targetOf(database, classId), predicate, onMatch);
}

void oSQLLanguage::executeQuery(d_Database *database, unsigned short classId, const char *predicate,
                                d_Varray<d_Ref_Any> *result) {
    if (result == nullptr) return;
    executeQuery(database, classId, predicate, [result](const d_Ref_Any &found) {
        result->insert_element(found);
        return true;
    });
}

d_Ref_Any oSQLLanguage::executeOne(d_Database *database, unsigned short classId, const char *predicate) {
    return executeOne(targetOf(database, classId), predicate);
}

unsigned long oSQLLanguage::countObjects(d_Database *database, unsigned short classId, const char *predicate) {
    return countObjects(targetOf(database, classId), predicate);
}
