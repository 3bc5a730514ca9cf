#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "query/oQEvaluator.h"
#include "query/oQTokenizer.h"
#include "query_fixture.h"

namespace {

oQValue *S(std::int16_t v) { return new oQValueShort(v); }
oQValue *US(std::uint16_t v) { return new oQValueUShort(v); }
oQValue *L(std::int32_t v) { return new oQValueLong(v); }
oQValue *UL(std::uint32_t v) { return new oQValueULong(v); }
oQValue *N(std::int64_t v) { return new oQValueLongLong(v); }  // a number literal
oQValue *B(bool v) { return new oQValueBoolean(v); }
oQValue *T(const char *v) { return new oQValueString(v); }
oQValue *R() { return new oQValueRef(); }

struct ComputeCase {
    oQValue *left;
    oQOperator::types op;
    oQValue *right;  // null for NOT
    std::string result;
};

struct PredicateCase {
    const char *text;
    bool holds;
};

}  // namespace

TEST(ComputeTest, EachValueTypeComputesWhatItsTypeMeans) {
    using O = oQOperator;
    const std::int32_t longMin = std::numeric_limits<std::int32_t>::min();
    const std::int64_t wideMin = std::numeric_limits<std::int64_t>::min();
    const std::uint32_t ulongMax = std::numeric_limits<std::uint32_t>::max();
    std::vector<ComputeCase> cases = {
        // integers of any two types compare as the numbers they are
        {S(1), O::opEq, L(65537), "false"},
        {S(-5), O::opLt, US(0), "true"},
        {US(5), O::opLt, L(-1), "false"},
        {S(-1), O::opEq, US(65535), "false"},
        {US(65535), O::opEq, S(-1), "false"},
        {L(-1), O::opLt, UL(4000000000u), "true"},
        {UL(4000000000u), O::opGt, L(1), "true"},
        {UL(ulongMax), O::opEq, L(-1), "false"},
        {UL(1), O::opGe, UL(1), "true"},
        {L(2), O::opLe, L(1), "false"},
        {L(2), O::opNe, S(2), "false"},
        {L(7), O::opLike, L(7), "true"},
        // ...and so do number literals, whatever their size
        {UL(4000000000u), O::opEq, N(4000000000), "true"},
        {UL(3000000000u), O::opGt, N(3500000000), "false"},
        {N(3500000000), O::opLt, UL(4000000000u), "true"},
        {UL(ulongMax), O::opEq, N(-1), "false"},
        {UL(0), O::opGt, N(-1), "true"},
        {US(65535), O::opLt, N(70000), "true"},
        {US(0), O::opGt, N(-1), "true"},
        {S(-32768), O::opEq, N(32768), "false"},
        {S(-32768), O::opGt, N(-32769), "true"},
        {L(longMin), O::opLt, N(2147483648), "true"},
        {L(3), O::opEq, N(4294967299), "false"},
        {N(std::numeric_limits<std::int64_t>::max()), O::opGt, UL(ulongMax), "true"},
        {N(1), O::opEq, B(true), "true"},
        // arithmetic of members keeps the left type and wraps in it
        {S(32767), O::opAdd, L(1), "short -32768"},
        {US(0), O::opSub, L(1), "ushort 65535"},
        {US(300), O::opMul, US(300), "ushort 24464"},
        {L(std::numeric_limits<std::int32_t>::max()), O::opAdd, L(1), "long " + std::to_string(longMin)},
        {L(-7), O::opDiv, L(2), "long -3"},
        {S(-32768), O::opDiv, L(-1), "short -32768"},
        {L(longMin), O::opDiv, L(-1), "long " + std::to_string(longMin)},
        {UL(7), O::opDiv, L(2), "long 3"},
        {UL(1), O::opSub, UL(2), "long -1"},
        // with a number literal on either side it is exact, in 64 bits
        {S(32767), O::opAdd, N(1), "32768"},
        {US(0), O::opSub, N(1), "-1"},
        {UL(ulongMax), O::opAdd, N(1), "4294967296"},
        {UL(1), O::opSub, N(2), "-1"},
        {L(std::numeric_limits<std::int32_t>::max()), O::opMul, N(2), "4294967294"},
        {N(0), O::opSub, N(3000000000), "-3000000000"},
        {N(3000000000), O::opSub, UL(ulongMax), "-1294967295"},
        {N(7), O::opDiv, S(-2), "-3"},
        {N(wideMin), O::opDiv, N(-1), std::to_string(wideMin)},
        {N(7), O::opDiv, US(0), "null"},
        {US(7), O::opDiv, N(0), "null"},
        {N(1), O::opAdd, B(true), "null"},
        {N(1), O::opAnd, N(1), "null"},
        // ...and has no result where it has no meaning
        {L(1), O::opDiv, L(0), "null"},
        {UL(1), O::opDiv, S(0), "null"},
        {S(1), O::opDiv, L(65536), "null"},
        {L(1), O::opAnd, L(1), "null"},
        {L(1), O::opEq, T("1"), "null"},
        {L(1), O::opEq, B(true), "true"},
        {L(0), O::opLt, B(true), "true"},
        {L(1), O::opAdd, B(true), "null"},
        {L(1), O::opNot, nullptr, "null"},
        // booleans: compared as the numbers 0 and 1, combined logically
        {B(true), O::opGt, B(false), "true"},
        {B(false), O::opGe, B(true), "false"},
        {B(true), O::opLike, B(true), "true"},
        {B(true), O::opAnd, B(false), "false"},
        {B(false), O::opOr, B(true), "true"},
        {B(true), O::opNot, nullptr, "false"},
        {B(false), O::opNot, nullptr, "true"},
        {B(true), O::opAdd, B(true), "null"},
        {B(true), O::opEq, L(1), "true"},
        {B(false), O::opEq, L(1), "false"},
        {B(false), O::opEq, S(0), "true"},
        {B(true), O::opAnd, L(1), "null"},
        {B(true), O::opAnd, nullptr, "null"},
        // strings: byte order, and LIKE with wildcards (see LikeTest)
        {T("abc"), O::opLt, T("abd"), "true"},
        {T("abc"), O::opGt, T("ab"), "true"},
        {T("B"), O::opGe, T("a"), "false"},
        {T("Ivor"), O::opNe, T("Ivor"), "false"},
        {T("Ivor"), O::opLike, T("Iv%"), "true"},
        {T("Ivor"), O::opLike, T("%x"), "false"},
        {T("Ivor"), O::opLike, T("%r"), "true"},
        {T("Ivor"), O::opLike, T("Ivor"), "true"},
        {T("Ivo"), O::opLike, T("Ivor"), "false"},
        {T("Ivor"), O::opLike, T("Iv%zz"), "false"},
        {T("Ivor"), O::opLike, T("I_o_"), "true"},
        {T("Iv"), O::opLike, T("Ivo%"), "false"},
        {T("a"), O::opAdd, T("b"), "null"},
        {T("1"), O::opEq, L(1), "null"},
        // references compare with nothing
        {R(), O::opEq, R(), "null"},
        {R(), O::opEq, L(0), "null"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ComputeCase &c = cases[i];
        oQOperator op(c.op);
        std::string left = describe(c.left);
        // Scans answer the comparisons of integers without making a value:
        // the same truth, and compute() for everything else.
        bool truth = false;
        bool inPlace = c.left->compareInPlace(&op, c.right, truth);
        bool integerComparison =
            c.left->getValueType() <= oQValue::vLongLong && (c.result == "true" || c.result == "false");
        EXPECT_EQ(inPlace, integerComparison) << "case " << i << ": " << left << " " << op.getText();
        if (inPlace) {
            EXPECT_EQ(truth ? "true" : "false", c.result) << "case " << i << ": " << left << " " << op.getText();
        }
        std::unique_ptr<oQValue> result(c.left->compute(&op, c.right));
        EXPECT_EQ(describe(result.get()), c.result) << "case " << i << ": " << left << " " << op.getText();
        oQItem::release(c.left);
        oQItem::release(c.right);
    }
}

TEST(LikeTest, PercentAndUnderscoreMatchAnywhereInThePattern) {
    const struct {
        const char *text;
        const char *pattern;
        bool matches;
    } cases[] = {
        // no wildcard: equality, letter case included
        {"Ivor", "Ivor", true},
        {"Ivor", "ivor", false},
        {"Ivo", "Ivor", false},
        {"Ivor", "Ivo", false},
        // '%' takes any run, the empty one too, at either end or inside
        {"Ivor", "Iv%", true},
        {"Ivor", "%or", true},
        {"Ivor", "%x", false},
        {"Ivor", "Iv%zz", false},
        {"Ivor", "%", true},
        {"", "%", true},
        {"", "%%", true},
        {"Ivor", "I%r", true},
        {"Ivor", "I%o", false},
        {"Ivor", "Ivor%", true},
        {"Ivor", "%Ivor%", true},
        {"Ivor", "%vo%", true},
        {"Ivor", "%ov%", false},
        {"ab", "ab%c", false},
        // '_' takes exactly one character
        {"Ivor", "____", true},
        {"Ivor", "___", false},
        {"Ivor", "_____", false},
        {"Ivor", "_v%", true},
        {"Ivor", "%_", true},
        {"I", "%_%", true},
        {"", "_", false},
        {"", "%_", false},
        {"100%", "100_", true},
        // a later part that fails sends the last '%' one character further
        {"abcabd", "%abd", true},
        {"aaab", "%a%ab", true},
        {"mississippi", "m%iss%pi", true},
        {"mississippi", "%ss%ss%", true},
        {"mississippi", "%issip%x", false},
        {"mississippi", "%s_s%i", true},
        {"mississippi", "%p_s%", false},
        // a UTF-8 sequence is one character
        {"Zo\xC3\xAB", "Zo_", true},
        {"Zo\xC3\xAB", "Zo__", false},
        {"Zo\xC3\xAB", "%\xC3\xAB", true},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "__", true},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "_", false},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "%_\xE6\x9C\xAC_", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(oQValueString::like(c.text, c.pattern), c.matches) << c.text << " LIKE " << c.pattern;
}

// A pattern with many '%' against a long text that almost matches: trying
// every way to share the text among them would never end; the matcher
// retries only the last one, at most once per character of the text.
TEST(LikeTest, ManyWildcardsDoNotMultiplyTheWork) {
    const std::string text(20000, 'a');
    std::string runs;
    for (int i = 0; i < 30; ++i) runs += "%a";
    EXPECT_FALSE(oQValueString::like(text.c_str(), (runs + "%b").c_str()));
    EXPECT_TRUE(oQValueString::like(text.c_str(), (runs + "%").c_str()));
    EXPECT_FALSE(oQValueString::like((text + "b").c_str(), (runs + "_a").c_str()));
    EXPECT_TRUE(oQValueString::like((text + "b").c_str(), (runs + "_").c_str()));
}

TEST_F(QueryTest, LiteralPredicatesFollowPrecedenceThenTheLeftToRightOrder) {
    const std::vector<PredicateCase> cases = {
        {"2 + 3 * 4 = 14", true},
        {"2 * 3 + 4 = 10", true},
        {"10 - 2 - 3 = 5", true},
        {"12 / 2 / 3 = 2", true},
        {"1 + 1 = 2", true},
        {"1 = 2 AND 1 = 1 OR 1 = 1", true},
        {"1 = 1 OR 1 = 1 AND 1 = 2", true},
        {"1 = 1 AND 1 = 2 OR 1 = 2", false},
        {"1 < 2 AND 2 < 3 AND 3 < 4", true},
        {"2147483647 + 1 = 2147483648", true},
        {"0 - 2147483647 - 2 < 0 - 2147483648", true},
        {"99999999999 = 2147483647", false},
        {"99999999999 > 2147483647", true},
        {"9223372036854775807 > 4294967295", true},
        {"4294967296 * 2 = 8589934592", true},
        {"5 / 0 = 0", false},
        {"5 / 0 = 0 OR 1 = 1", false},
        {"3 = '3'", false},
        {"'a' < 'b'", true},
        {"1 AND 1", false},
        {"3", false},
        {"'x'", false},
    };
    for (const PredicateCase &c : cases) EXPECT_EQ(select(c.text), c.holds ? "0 1 2 3 5" : "") << c.text;
}

TEST_F(QueryTest, NotNegatesTheOperandAfterItWhereverItStands) {
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"Customer.active", "0 2 5"},
        {"NOT Customer.active", "1 3"},
        {"NOT NOT Customer.active", "0 2 5"},
        {"Customer.age > 26 AND NOT Customer.active", "3"},
        {"NOT Customer.active AND Customer.age > 26", "3"},
        {"Customer.age > 26 AND NOT NOT Customer.active", "0 2"},
        {"Customer.code = 1 OR Customer.age > 26 AND NOT Customer.active", "0 3"},
        {"Customer.age > 26 AND NOT Customer.active OR Customer.code = 6", "3 5"},
        {"Customer.active = NOT Customer.active", ""},
        {"Customer.active <> NOT Customer.active", "0 1 2 3 5"},
        // NOT takes only the operand right after it
        {"NOT Customer.code = 1", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(select(c.first), c.second) << c.first;
}

// A boolean compares with a number as 0 (false) or 1 (true), on either side;
// it never silently selects nothing for both 1 and 0.
TEST_F(QueryTest, BooleansCompareWithNumbersAsZeroAndOne) {
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"Customer.active = 1", "0 2 5"},
        {"Customer.active = 0", "1 3"},
        {"Customer.active != 0", "0 2 5"},
        {"Customer.active <> 1", "1 3"},
        {"Customer.active > 0", "0 2 5"},
        {"Customer.active < 1", "1 3"},
        {"1 = Customer.active", "0 2 5"},
        {"0 = Customer.active", "1 3"},
        {"Customer.active = 2", ""},
        {"NOT Customer.active = 0", "0 2 5"},
        {"Customer.active = 1 AND Customer.age > 30", "0 2"},
        // Numbers are compared, never combined with AND or OR.
        {"Customer.active AND 1", ""},
        {"Customer.active OR 1", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(select(c.first), c.second) << c.first;
}

TEST_F(QueryTest, EvaluateReducesOnlyWhatIsThere) {
    // Lists that a parse never yields must neither be read past nor match.
    oQOperator eq(oQOperator::opEq), notOp(oQOperator::opNot);
    oQValueLong one(1), two(1);  // equal, so a full reduction holds
    const std::vector<std::vector<oQItem *>> lists = {
        {&one, &eq}, {&eq, &one}, {&one, &two}, {&one, &eq, &two, &eq}, {&one, &notOp}, {&notOp},
    };
    oQEvaluator evaluator;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        oArray<oQItem *> items(lists[i].size());
        for (oQItem *item : lists[i]) items.insert_i(item, items.getCount());
        EXPECT_FALSE(evaluator.evaluate(items, 0, static_cast<int>(items.getCount()) - 1)) << "list " << i;
    }
    oArray<oQItem *> items(3);
    for (oQItem *item : {static_cast<oQItem *>(&one), static_cast<oQItem *>(&eq), static_cast<oQItem *>(&two)})
        items.insert_i(item, items.getCount());
    EXPECT_FALSE(evaluator.evaluate(items, 0, 3));
    EXPECT_FALSE(evaluator.evaluate(items, 2, 1));
    EXPECT_TRUE(evaluator.evaluate(items, 0, 2));
}

namespace {
std::string repeated(const std::string &part, int times) {
    std::string text;
    text.reserve(part.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) text += part;
    return text;
}
}  // namespace

// A predicate comes from the user of an application, so its length must not
// stall the scan: each shape below has 100,000 terms and is parsed once and
// evaluated once per record, in time linear in its length.
TEST_F(QueryTest, LongPredicatesKeepTheirMeaning) {
    const int terms = 100000;
    const std::vector<std::pair<std::string, const char *>> cases = {
        // codes 1 2 3 3 6 plus the terms: only the code 3 gives 100,003
        {"Customer.code" + repeated(" + 1", terms) + " = 100003", "2 3"},
        // an even run of NOT gives the value back, an odd one negates it
        {repeated("NOT ", terms) + "Customer.active", "0 2 5"},
        {repeated("NOT ", terms + 1) + "Customer.active", "1 3"},
        {repeated("Customer.code = 3 AND ", terms) + "Customer.age > 30", "2"},
        {repeated("Customer.code = 9 OR ", terms) + "Customer.age < 25", "5"},
        // precedence that changes at every operator: code * 1 + 0 * 1 + 0 ...
        {"Customer.code" + repeated(" * 1 + 0", terms) + " = 3", "2 3"},
        {repeated("Customer.active AND NOT ", terms) + "Customer.active", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(select(c.first.c_str()), c.second) << c.first.substr(0, 60);
}

// The steps of a member path nest; a path longer than the bound is refused
// before anything is scanned, one at the bound is followed.
TEST_F(QueryTest, MemberPathsAreBounded) {
    const int most = static_cast<int>(oQTokenizer::MAX_PATH_STEPS);
    // Customer 3 refers to itself, the others reach a null reference.
    std::string atBound = "Customer" + repeated(".referrer", most - 1) + ".code = 3";
    EXPECT_EQ(select(atBound.c_str()), "3");
    std::string pastBound = "Customer" + repeated(".referrer", most) + ".code = 3";
    Caught refused = catchError([&] { select(pastBound.c_str()); });
    ASSERT_EQ(refused.kinds, std::vector<long>{d_Error_QuerySyntax});
    EXPECT_NE(refused.texts[0].find("has more than " + std::to_string(most) + " steps."), std::string::npos)
        << refused.texts[0].substr(0, 200);
}
