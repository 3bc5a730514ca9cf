#ifndef TALVOR_QUERY_OQITEMS_H
#define TALVOR_QUERY_OQITEMS_H

#include "query/oQItem.h"
#include "schema/oArray.h"

// A list of predicate items that owns them and frees them with itself: a
// parsed predicate, or the values computed while one is evaluated.
class oQItems {
public:
    oQItems() : list(16) {}
    ~oQItems() { oQItem::releaseAll(list); }
    oQItems(const oQItems &) = delete;
    oQItems &operator=(const oQItems &) = delete;

    oArray<oQItem *> list;
};

#endif
