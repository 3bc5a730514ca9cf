#ifndef TALVOR_QUERY_OQFILTER_H
#define TALVOR_QUERY_OQFILTER_H

#include <cstdint>
#include <functional>

#include "query/oQItem.h"
#include "query/oQOperator.h"
#include "query/oQValue.h"
#include "schema/oArray.h"

// A predicate compiled once per scan into tests on the bytes of a record, for
// the common shapes: comparisons joined by AND and OR, each between one
// member of the scanned class with a fixed-width slot (a short, long, their
// unsigned forms or a boolean) and a constant, and boolean members standing
// alone. Such a test reads the member's slot in place and compares it with
// the constant exactly as the general evaluator compares the two values: as
// the numbers they are, a boolean as 0 or 1.
//
// Every other predicate, and every record too short to hold the members the
// tests read, is left to the general evaluator, which reads, answers and
// raises as it always has.
class oQFilter {
public:
    // The value of the constant operand items[start..end], or null when it
    // has none; valid until compile() returns.
    using Constant = std::function<const oQValue *(int start, int end)>;

    oQFilter() : count(0), needed(0) {}

    // Compiles the parsed items of a predicate; false (and the filter stays
    // empty) for a shape it does not take. Allocates nothing itself.
    bool compile(const oArray<oQItem *> &items, const Constant &constant);
    bool isCompiled() const { return count > 0; }
    // The smallest record that holds every slot the tests read.
    unsigned long getNeeded() const { return needed; }

    // Whether a record of at least getNeeded() bytes satisfies the predicate.
    bool matches(const char *record) const {
        bool group = true;
        for (unsigned i = 0; i < count; ++i) {
            const Test &test = tests[i];
            if (test.startsGroup) {
                if (group) return true;
                group = true;
            }
            if (group && !holds(test, record)) group = false;
        }
        return group;
    }

    // The most tests one filter holds; longer predicates are left alone.
    static const unsigned MAX_TESTS = 8;

private:
    // How a slot is read.
    enum Kind : std::uint8_t { SHORT, USHORT, LONG, ULONG, TRUTH };

    struct Test {
        std::uint32_t offset;
        Kind read;
        std::uint8_t op;  // an oQOperator::types comparison; NONE for a lone boolean
        bool memberOnLeft;
        bool startsGroup;  // the first test after an OR
        std::int64_t constant;
        unsigned long reach;  // where the member's slot ends
    };
    static const std::uint8_t NONE = 0xFF;

    bool compileSegment(const oArray<oQItem *> &items, int start, int end, const Constant &constant, Test &test);
    bool readable(const oQValue *value, Test &test);

    static std::int64_t read(Kind kind, const char *slot) {
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(slot);
        std::uint32_t low = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8;
        switch (kind) {
            case SHORT: return static_cast<std::int16_t>(low);
            case USHORT: return low;
            case LONG:
            case ULONG: {
                std::uint32_t word =
                    low | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
                return kind == LONG ? static_cast<std::int64_t>(static_cast<std::int32_t>(word)) : word;
            }
            default: return bytes[0] != 0 ? 1 : 0;
        }
    }
    static bool compare(std::uint8_t op, std::int64_t left, std::int64_t right) {
        return oQOperator::compare(static_cast<oQOperator::types>(op), left, right);
    }
    static bool holds(const Test &test, const char *record) {
        std::int64_t member = read(test.read, record + test.offset);
        if (test.op == NONE) return member != 0;
        return test.memberOnLeft ? compare(test.op, member, test.constant) : compare(test.op, test.constant, member);
    }

    Test tests[MAX_TESTS];
    unsigned count;
    unsigned long needed;
};

#endif
