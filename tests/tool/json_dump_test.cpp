// dump --json on a database holding every member type and every collection
// element type: each line is read by a strict JSON reader and every value
// compared with the one the program stored.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "JsonReader.h"
#include "tool_test_support.h"

namespace {
// A value as the test expects to read it back.
struct Expect {
    // number carries the value for NUMBER and FLOAT and 1 or 0 for BOOLEAN. text is used for
    // STRING, items for ARRAY and fields for OBJECT. Fields are kept in order because compare
    // matches them by position.
    enum Kind { NUL, BOOLEAN, NUMBER, FLOAT, STRING, ARRAY, OBJECT } kind;
    double number;
    std::string text;
    std::vector<Expect> items;
    std::vector<std::pair<std::string, Expect> > fields;
};

// Each maker fills only the member its kind reads and leaves the others empty.
Expect null() { return Expect{Expect::NUL, 0, "", {}, {}}; }
Expect flag(bool value) { return Expect{Expect::BOOLEAN, value ? 1.0 : 0.0, "", {}, {}}; }
Expect num(double value) { return Expect{Expect::NUMBER, value, "", {}, {}}; }
// A float member: its 9 printed digits give the float back, not the double.
Expect flt(float value) { return Expect{Expect::FLOAT, value, "", {}, {}}; }
Expect str(const std::string &bytes) { return Expect{Expect::STRING, 0, bytes, {}, {}}; }
Expect arr(std::vector<Expect> items) { return Expect{Expect::ARRAY, 0, "", std::move(items), {}}; }
Expect obj(std::vector<std::pair<std::string, Expect> > fields) {
    return Expect{Expect::OBJECT, 0, "", {}, std::move(fields)};
}

// Compares raw bits, not values, so -0.0 differs from 0.0 and a NaN equals a NaN with the same
// bits. With ==, num(-0.0) would accept 0 and a NaN would never match.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The differences between what was read and what was expected, one a line.
void compare(const JsonValue &got, const Expect &want, const std::string &where, std::ostringstream &diffs) {
    // Writes every difference it finds instead of stopping at the first. It stops descending only
    // where an array or object has the wrong kind or size, because indexing its children would
    // then be unsafe.
    switch (want.kind) {
        case Expect::NUL:
            if (got.kind != JsonValue::NUL) diffs << where << ": not null\n";
            return;
        case Expect::BOOLEAN:
            if (got.kind != JsonValue::BOOLEAN || got.flag != (want.number != 0))
                diffs << where << ": wrong boolean\n";
            return;
        case Expect::NUMBER:
        case Expect::FLOAT: {
            // For FLOAT, the parsed double is narrowed to float and then widened back before
            // comparing. Example: flt(0.1f) holds 0.100000001490116…, and the nine printed digits
            // "0.100000001" read back as a double differ from it, but narrowed to float they give
            // 0.1f again.
            bool same = got.kind == JsonValue::NUMBER &&
                        (want.kind == Expect::FLOAT ? sameBits(static_cast<float>(got.number), want.number)
                                                    : sameBits(got.number, want.number));
            // got.text is the number's token exactly as it appeared in the line, which makes the
            // message show what the dump printed.
            if (!same) diffs << where << ": " << got.text << " does not read back as " << want.number << "\n";
            return;
        }
        case Expect::STRING:
            if (got.kind != JsonValue::STRING || got.text != want.text) diffs << where << ": wrong string\n";
            return;
        case Expect::ARRAY:
            if (got.kind != JsonValue::ARRAY || got.items.size() != want.items.size()) {
                diffs << where << ": not an array of " << want.items.size() << "\n";
                return;
            }
            for (std::size_t i = 0; i < want.items.size(); ++i) {
                compare(got.items[i], want.items[i], where + "[" + std::to_string(i) + "]", diffs);
            }
            return;
        case Expect::OBJECT:
            // Members must come in the expected order, since names are matched index by index and
            // a misnamed one is still compared under the expected name.
            if (got.kind != JsonValue::OBJECT || got.fields.size() != want.fields.size()) {
                diffs << where << ": not an object of " << want.fields.size() << " members\n";
                return;
            }
            for (std::size_t i = 0; i < want.fields.size(); ++i) {
                if (got.fields[i].first != want.fields[i].first) diffs << where << ": member " << i << " misnamed\n";
                compare(got.fields[i].second, want.fields[i].second, where + "." + want.fields[i].first, diffs);
            }
            return;
    }
}

const double INF = std::numeric_limits<double>::infinity();

// The collections make_kinds fills, as they read back.
std::vector<std::pair<std::string, Expect> > filledCollections(const char *otherId) {
    return {
        {"shorts", arr({num(-32768), num(65)})},
        {"ushorts", arr({num(144), num(65535)})},
        {"longs", arr({num(-2147483648.0), num(256)})},
        {"ulongs", arr({num(4294967295.0)})},
        {"floats", arr({flt(0.1f), flt(-2.5e-38f)})},
        {"doubles", arr({num(1.5), num(2.0), num(0.25), num(0.1), num(-1e300), num(-0.0), str("NaN"), str("Infinity"),
                         str("-Infinity")})},
        {"chars", arr({str("A"), str("\x90")})},
        {"octets", arr({num(0), num(255)})},
        {"flags", arr({flag(true), flag(false)})},
        {"texts",
         arr({str("plain"), str("caf\xc3\xa9 \xe2\x82\xac"), str("bad \x90\xff end"), str("ctl \x01\x1f\x7f\"\\")})},
        {"others", arr({str(otherId)})},
        {"weights", obj({{"light \xc0", num(0.5)}, {"heavy", num(1e21)}})},
        {"labels", obj({{"-7", str("minus seven")}})},
    };
}

// One dump line is an object with id, class and members, in that order.
Expect line(const char *id, std::vector<std::pair<std::string, Expect> > members) {
    return obj({{"id", str(id)}, {"class", str("Kinds")}, {"members", obj(std::move(members))}});
}

TEST(JsonDump, EveryLineIsStrictJsonAndEveryValueReadsBack) {
    KindsFolder kinds;
    // f is the largest finite float and is compared as a float. blob is expected as lowercase hex
    // of its bytes: 00, 90 and ff give "0090ff".
    std::vector<std::pair<std::string, Expect> > full = {
        {"s", num(-32768)},
        {"us", num(144)},
        {"l", num(-2147483648.0)},
        {"ul", num(4294967295.0)},
        {"f", flt(3.4028235e38f)},
        {"d", num(0.1)},
        {"c", str("\x90")},
        {"o", num(255)},
        {"b", flag(true)},
        // A surrogate's bytes and a value past U+10FFFF are not UTF-8.
        {"text", str("tab\there \xe2\x82\xac \xed\xa0\x80 \xf4\x90\x80\x80")},
        {"blob", str("0090ff")},
        {"other", str("Kinds#0")},
    };
    // The collections follow the scalar members because compare matches members by position.
    for (auto &member : filledCollections("Kinds#0")) full.push_back(member);
    // The empty object has every number zeroed by make_kinds. Its char c is 0 and reads back as a
    // one-byte string holding NUL, and the unset reference other reads back as null.
    std::vector<std::pair<std::string, Expect> > empty = {
        {"s", num(0)},
        {"us", num(0)},
        {"l", num(0)},
        {"ul", num(0)},
        {"f", flt(0)},
        {"d", num(0)},
        {"c", str(std::string(1, '\0'))},
        {"o", num(0)},
        {"b", flag(false)},
        {"text", str("")},
        {"blob", str("")},
        {"other", null()},
    };
    // Every collection of the empty object reads back as [], and its two dictionaries read back as
    // {}.
    for (const char *name : {"shorts", "ushorts", "longs", "ulongs", "floats", "doubles", "chars", "octets", "flags",
                             "texts", "others"}) {
        empty.emplace_back(name, arr({}));
    }
    empty.emplace_back("weights", obj({}));
    empty.emplace_back("labels", obj({}));
    // The full object names the empty one, which so gets its number first.
    std::vector<Expect> lines = {line("Kinds#0", empty), line("Kinds#1", full)};

    ToolResult result = kinds.run({"dump", "db/kinds", "--json"});
    ASSERT_EQ(0, result.status) << result.err;
    std::istringstream out(result.out);
    std::string text;
    std::size_t number = 0;
    // number counts the lines read. ASSERT_LT stops the test before lines is indexed past its end,
    // and the check after the loop catches lines the dump left out.
    for (; std::getline(out, text); ++number) {
        JsonValue parsed;
        std::string error;
        ASSERT_TRUE(JsonReader::parse(text, parsed, error)) << "line " << number + 1 << ": " << error << "\n" << text;
        ASSERT_LT(number, lines.size()) << text;
        std::ostringstream diffs;
        compare(parsed, lines[number], "line " + std::to_string(number + 1), diffs);
        EXPECT_EQ("", diffs.str()) << text;
    }
    EXPECT_EQ(lines.size(), number);
}

// The reader the test relies on refuses what a strict parser refuses, and
// turns the escapes back into the bytes they stand for.
TEST(JsonReader, AcceptsOnlyStrictJson) {
    // bytes is set only for cases whose valid text is a string. It is compared with what the
    // reader decoded.
    struct Case {
        const char *text;
        bool valid;
        const char *bytes;  // the string read, for valid strings
    } cases[] = {
        {"\"a\\u00e9\\ud83d\\ude00\\udc90\"", true, "a\xc3\xa9\xf0\x9f\x98\x80\x90"},
        {"{\"a\":[1,-0.5e3,true,null]}", true, nullptr},
        {"\"\x90\"", false, nullptr},
        {"\"a\tb\"", false, nullptr},
        {"\"\\udc10\"", false, nullptr},
        {"\"\\ud83d\"", false, nullptr},
        {"NaN", false, nullptr},
        {"[1,]", false, nullptr},
        {"01", false, nullptr},
        {"1.", false, nullptr},
        {"{\"a\":1} x", false, nullptr},
    };
    for (const Case &c : cases) {
        JsonValue value;
        std::string error;
        EXPECT_EQ(c.valid, JsonReader::parse(c.text, value, error)) << c.text << ": " << error;
        if (c.bytes != nullptr) {
            EXPECT_EQ(c.bytes, value.text) << c.text;
        }
    }
}
}  // namespace
