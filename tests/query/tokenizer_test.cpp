/*
 * Tests how oQTokenizer turns predicate text into an oQItems list, in three ways. It renders the
 * list with the fixture's describe() and compares it with expected text. It walks the value chain
 * that one member path produces. It checks the d_QuerySyntax error thrown for bad input. ParseTest
 * builds a fresh tokenizer for each parse, from the fixture's domain and the interface being
 * queried, which is customer unless a test passes another, so every path in the cases must start
 * with "Customer".
 */
#include <vector>

#include "query/oQTokenizer.h"
#include "query_fixture.h"

namespace {

struct TokenCase {
    const char *text;
    const char *items;
};

struct ErrorCase {
    const char *text;
    const char *detail;
};

}  // namespace

class ParseTest : public QueryTest {
protected:
    // Each call gets its own oQItems, so items from one case never leak into the next. The
    // tokenizer is built on the spot with the given interface, so passing nullptr parses with no
    // queried class at all.
    std::string parsed(const char *text, const oInterface *scanned) {
        oQItems items;
        oQTokenizer(domain, scanned).parse(text, items.list);
        return describe(items.list);
    }
    std::string parsed(const char *text) { return parsed(text, customer); }
    // ASSERT_TRUE leaves this helper at the first case that does not throw. Later cases are then
    // skipped, and texts[0] is never read from an empty result.
    void expectSyntaxErrors(const std::vector<ErrorCase> &cases) {
        for (const ErrorCase &c : cases) {
            Caught caught = catchError([&] { parsed(c.text); });
            ASSERT_TRUE(caught.thrown) << c.text;
            // The kinds are compared as a whole vector, so a second error raised alongside the
            // syntax error also fails the case.
            EXPECT_EQ(caught.kinds, std::vector<long>{d_Error_QuerySyntax}) << c.text;
            // Every message is the fixed prefix followed by the case's detail. For example, "= 3"
            // must yield "Syntax error in query predicate: missing operand before <=>.".
            EXPECT_EQ(caught.texts[0], std::string("Syntax error in query predicate") + c.detail) << c.text;
        }
    }
};

TEST_F(ParseTest, TokensBecomeItemsInTheOrderOfTheText) {
    // The expected renderings show several rules: keywords in any case, and glued to a quote as in
    // 'Ivor'AND, or to each other as in ANDNOT. "<>" prints as "!=", double quotes print as single
    // quotes and leading zeros are dropped. A "-5" after an operand is a binary minus. The class
    // prefix is stripped from each path, and a lone class name yields no items.
    const std::vector<TokenCase> cases = {
        {"Customer.code = 3", "code = 3"},
        {"Customer->code=3", "code = 3"},
        {" \tCustomer.code\n=\t3 ", "code = 3"},
        {"Customer.code = 3 and Customer.age > 30", "code = 3 AND age > 30"},
        {"Customer.name = 'Ivor'AND Customer.age > 3", "name = 'Ivor' AND age > 3"},
        {"Customer.name LiKe \"Iv%\"", "name LIKE 'Iv%'"},
        {"Customer.name = '\"'", "name = '\"'"},
        {"NOT Customer.active Or not Customer.active", "NOT active OR NOT active"},
        {"1=1 ANDNOT 2=3", "1 = 1 AND NOT 2 = 3"},
        {"1 >= 2 <= 3 != 4 <> 5 > 6 < 7", "1 >= 2 <= 3 != 4 != 5 > 6 < 7"},
        {"1+2-3*4/5", "1 + 2 - 3 * 4 / 5"},
        {"Customer.code -5", "code - 5"},
        {"007 = 7", "7 = 7"},
        // numbers are read exactly, up to the largest signed 64-bit value
        {"99999999999 = 2147483647", "99999999999 = 2147483647"},
        {"4294967296 > 9223372036854775807", "4294967296 > 9223372036854775807"},
        {"Customer.account.balance > 0", "account.balance > 0"},
        {"Customer.referrer->referrer.name = 'x'", "referrer.referrer.name = 'x'"},
        {"Customer.account = 0", "account = 0"},
        {"Customer.rank + Customer.level + Customer.points", "rank + level + points"},
        {"Customer", ""},
        {"Customer Customer.code = 1", "code = 1"},
        {"", ""},
        {"   ", ""},
    };
    // Each failure is tagged with its input text, since all cases share one test.
    for (const TokenCase &c : cases) EXPECT_EQ(parsed(c.text), c.items) << c.text;
}

// Walks the path Customer.account.holder.code step by step. account is a member of Customer,
// holder of Account, and code of Customer again, so each step must carry the class that declares
// that member, not the class the path started from.
TEST_F(ParseTest, PathsAreBoundToTheClassThatHoldsTheMember) {
    oQItems items;
    oQTokenizer(domain, customer).parse("Customer.account.holder.code = 1", items.list);
    // The whole path is a single item, so the list holds exactly the path, the "=" and the 1.
    ASSERT_EQ(items.list.getCount(), 3u);
    const oQValue *step = static_cast<const oQValue *>(items.list[0]);
    const unsigned short owners[] = {customer->getId(), account->getId(), customer->getId()};
    for (unsigned short owner : owners) {
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->getClassId(), owner) << step->getMember()->getName().c_str();
        // Only a reference step has a next step. code is not a reference, so after the third owner
        // the step becomes null, and the check below confirms the chain has no fourth step.
        step = step->getValueType() == oQValue::vRef ? static_cast<const oQValueRef *>(step)->getPathNext() : nullptr;
    }
    EXPECT_EQ(step, nullptr);
}

TEST_F(ParseTest, SyntaxErrorsSayWhatIsWrong) {
    // A detail that quotes input shows the text from the point where recognition stopped. For
    // example, "Customer.code.x = 3" fails at ".x = 3", because code is not a reference. Class
    // names are case-sensitive, so "customer" is not recognised at all.
    const std::vector<ErrorCase> cases = {
        // tokens no recogniser takes
        {"customer.code = 3", ": unknown symbol <customer.code = 3>."},
        {"Customer.code = 3 # 4", ": unknown symbol <# 4>."},
        {"Customer.code.x = 3", ": unknown symbol <.x = 3>."},
        // a number beyond 64 bits would compare as whatever it was cut to
        {"Customer.code = 9223372036854775808", ": the number <9223372036854775808> is too large."},
        {"Customer.points < 99999999999999999999 AND 1 = 1", ": the number <99999999999999999999> is too large."},
        // member paths
        {"Customer.cod = 3", ": <cod> is not a member of class <Customer>."},
        {"Customer. = 3", ": unknown field <Customer>."},
        {"Customer.account-> = 3", ": unknown field <account>."},
        {"Customer.account.code = 3", ": <code> is not a member of class <Account>."},
        {"Account.balance = 3", ": <Account> is not the class <Customer> being queried."},
        {"Customer.account.holder.account.bank = 'x' AND Account.bank = 'x'",
         ": <Account> is not the class <Customer> being queried."},
        // strings
        {"Customer.name = 'Ivor", ": unterminated string."},
        {"Customer.name = ''", ": unterminated string."},
        {"Customer.name = \"Ivor'", ": unterminated string."},
        // the order of operands and operators
        {"= 3", ": missing operand before <=>."},
        {"Customer.code = = 3", ": missing operand before <=>."},
        {"Customer.code = -", ": missing operand before <->."},
        {"NOT AND Customer.active", ": missing operand before <AND>."},
        {"Customer.code 3", ": two operands in a row <Customer.code> <3>."},
        {"Customer.name 'Ivor' = 1", ": two operands in a row <Customer.name> <'Ivor'>."},
        {"Customer = 3", ": missing operand before <=>."},
        {"Customer.code =", ": operator at the end <=>."},
        {"Customer.active AND", ": operator at the end <AND>."},
        {"NOT", ": operator at the end <NOT>."},
        {"Customer.active NOT Customer.active", ": missing operator before <NOT>."},
    };
    expectSyntaxErrors(cases);
}

TEST_F(ParseTest, MembersPredicatesCannotReadAreRejected) {
    // The referrer.score case shows that the message names the class that declares the member
    // (Customer, reached through referrer), not the start of the path. note fails for a different
    // reason than the others: it is not stored.
    const std::vector<ErrorCase> cases = {
        {"Customer.score = 1", ": <score> of class <Customer> has a type that predicates do not compare."},
        {"Customer.ratio = 1", ": <ratio> of class <Customer> has a type that predicates do not compare."},
        {"Customer.grade = 1", ": <grade> of class <Customer> has a type that predicates do not compare."},
        {"Customer.flags = 1", ": <flags> of class <Customer> has a type that predicates do not compare."},
        {"Customer.photo = 'x'", ": <photo> of class <Customer> has a type that predicates do not compare."},
        {"Customer.touch = 1", ": <touch> of class <Customer> has a type that predicates do not compare."},
        {"Customer.referrer.score = 1", ": <score> of class <Customer> has a type that predicates do not compare."},
        {"Customer.note = 'x'", ": <note> of class <Customer> is not stored."},
    };
    expectSyntaxErrors(cases);
}

TEST_F(ParseTest, PathsNeedAKnownQueriedClassAndReferencedClass) {
    // With no queried class, even a correct path is rejected, and the message then names no
    // queried class.
    Caught unknown = catchError([&] { parsed("Customer.code = 1", nullptr); });
    ASSERT_TRUE(unknown.thrown);
    EXPECT_EQ(unknown.texts[0], "Syntax error in query predicate: <Customer> is not the class being queried.");

    // A reference member whose class is not known cannot be stepped through,
    // but can still end a path.
    customer->addProperty("anything", oMember::tRef, oMember::PERSISTENT);
    // anything ends this path, so the unknown class it refers to is never needed.
    EXPECT_EQ(parsed("Customer.anything = 1"), "anything = 1");
    // Stepping through anything would need its class to find code, so this case fails.
    Caught through = catchError([&] { parsed("Customer.anything.code = 1"); });
    ASSERT_TRUE(through.thrown);
    EXPECT_EQ(through.texts[0],
              "Syntax error in query predicate: <anything> of class <Customer> refers to no known class.");
}
