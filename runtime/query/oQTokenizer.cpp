#include "query/oQTokenizer.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

#include "core/d_Error.h"
#include "core/oMemoryManager.h"
#include "query/oQOperator.h"
#include "query/oQValueInteger.h"
#include "query/oQValueRef.h"
#include "query/oQValueString.h"
#include "schema/oInterface.h"
#include "schema/oInterfaceManager.h"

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

}  // namespace

void oQTokenizer::parse(const char *text, oArray<oQItem *> &items) const {
    TokenOrder order;
    unsigned long at = 0;
    for (;;) {
        while (isBlank(text[at])) ++at;
        if (text[at] == '\0') break;
        const char *rest = text + at;
        unsigned long before = items.getCount();
        long used = readPath(rest, items);
        if (used < 0) used = readString(rest, items);
        if (used < 0) used = readNumber(rest, items);
        if (used < 0) used = readOperator(rest, items);
        if (used < 0) raiseSyntax({": unknown symbol <", rest, ">."});
        if (items.getCount() > before) order.accept(items[before], rest, static_cast<unsigned long>(used));
        at += static_cast<unsigned long>(used);
    }
    order.finish();
}

long oQTokenizer::readPath(const char *text, oArray<oQItem *> &items) const {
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

long oQTokenizer::readString(const char *text, oArray<oQItem *> &items) {
    char quote = text[0];
    if (quote != '\'' && quote != '"') return -1;
    const char *close = std::strchr(text + 1, quote);
    if (close == nullptr || close == text + 1) raiseSyntax({": unterminated string."});
    std::string literal(text + 1, static_cast<std::size_t>(close - text - 1));
    oQItem::append(items, oMemoryManager::create<oQValueString>(literal.c_str()));
    return static_cast<long>(close - text + 1);
}

long oQTokenizer::readNumber(const char *text, oArray<oQItem *> &items) {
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

long oQTokenizer::readOperator(const char *text, oArray<oQItem *> &items) {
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
