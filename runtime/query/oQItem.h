#ifndef TALVOR_QUERY_OQITEM_H
#define TALVOR_QUERY_OQITEM_H

#include <cstdint>

#include "schema/oArray.h"

// One element of a parsed predicate: an operand (oQValue) or an operator
// (oQOperator), kept in a flat list in the order of the text. Items carry
// their kind instead of a virtual table; release() frees one by its kind.
class oQItem {
public:
    enum kinds { VALUE = 0, OPERATOR = 1 };

    bool isValue() const { return itemKind == VALUE; }
    bool isOperator() const { return itemKind == OPERATOR; }

    // Deletes an item as what it is; null is ignored.
    static void release(oQItem *item);
    // Deletes every item of the list and empties it.
    static void releaseAll(oArray<oQItem *> &items);
    // Appends an item that the list's owner then releases; an item that
    // cannot be appended is released before the failure is raised.
    static void append(oArray<oQItem *> &items, oQItem *item);

protected:
    explicit oQItem(kinds kind) : itemKind(kind) {}
    // Only release() destroys items, through their own type.
    ~oQItem() = default;

    std::int32_t itemKind;
};

#endif
