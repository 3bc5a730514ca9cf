#ifndef TALVOR_QUERY_OQTOKENIZER_H
#define TALVOR_QUERY_OQTOKENIZER_H

#include "query/oQItem.h"
#include "schema/oArray.h"

class oDomain;
class oInterface;

// Turns the text of a predicate into its items, in the order of the text:
// member paths that start with the scanned class and may follow references
// ('.' or "->" between the steps), decimal numbers, quoted strings, and the
// operators (symbols, and the keywords AND, OR, NOT, LIKE in any letter
// case). Blanks between tokens are skipped. Operands and binary operators
// must alternate, beginning and ending with an operand, and NOT may stand in
// front of any operand; anything else, a member that is not stored or whose
// type predicates do not compare, and a token nothing recognises raise a
// syntax error (3200) that quotes the text at fault.
class oQTokenizer {
public:
    // Paths are looked up among the domain's classes and must start with
    // `scanned` (null: no path is accepted).
    oQTokenizer(oDomain *domain, const oInterface *scanned) : domain(domain), scanned(scanned) {}

    // Appends the items of the text to the list; items appended before an
    // error stay in the list, whose owner releases them.
    void parse(const char *text, oArray<oQItem *> &items) const;

    // The most member steps one path may take (3200 beyond).
    static constexpr unsigned long MAX_PATH_STEPS = 256;

private:
    // The recognisers: each looks at the start of the text, appends its item
    // when it recognises a token and returns the characters it consumed, or
    // -1 when the text does not start with its kind of token.
    long readPath(const char *text, oArray<oQItem *> &items) const;
    static long readString(const char *text, oArray<oQItem *> &items);
    static long readNumber(const char *text, oArray<oQItem *> &items);
    static long readOperator(const char *text, oArray<oQItem *> &items);

    oDomain *domain;
    const oInterface *scanned;
};

#endif
