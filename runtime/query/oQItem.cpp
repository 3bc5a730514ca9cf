#include "query/oQItem.h"

#include "core/oMemoryManager.h"

#include "query/oQOperator.h"
#include "query/oQValue.h"

void oQItem::release(oQItem *item) {
    if (item == nullptr) return;
    if (item->isOperator())
        delete static_cast<oQOperator *>(item);
    else
        delete static_cast<oQValue *>(item);
}

void oQItem::releaseAll(oArray<oQItem *> &items) {
    for (unsigned long i = 0; i < items.getCount(); ++i) release(items[i]);
    while (items.getCount() > 0) items.remove(items.getCount() - 1);
}

void oQItem::append(oArray<oQItem *> &items, oQItem *item) {
    // Doubling keeps a long predicate's list linear to build; the array's
    // own fixed step would copy it once per few items.
    unsigned long count = items.getCount();
    if (count == items.getCapacity()) items.reserve(count < 8 ? 16 : count * 2);
    if (items.insert_i(item, items.getCount())) return;
    release(item);
    oMemoryManager::raiseOutOfMemory(sizeof(oQItem *));
}
