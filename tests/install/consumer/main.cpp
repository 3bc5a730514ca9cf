// Uses the generated classes through the installed client header, and
// defines the method its ODL declares. Given a database, stores an Item in it
// and asks its extent how many Items hold more than 10 and which comes first,
// or prints why it cannot.
#include <cstdio>

#include "shop.h"

d_Long Item::worth(d_Long price) { return quantity * price; }

int main(int argc, char **argv) {
    if (argc < 2) {
        Item item;
        item.quantity = 3;
        std::printf("item quantity %ld, worth %ld, maker %s\n", static_cast<long>(item.quantity),
                    static_cast<long>(item.worth(7)), item.maker.is_null() ? "unset" : "set");
        return 0;
    }
    oTalvor talvor;
    d_Database db;
    try {
        db.open(argv[1]);
        d_Transaction tx;
        tx.begin();
        Item *item = new (&db, "Item") Item;
        item->label = "bolt";
        item->quantity = 40;
        tx.commit();
        tx.begin();
        d_Extent<Item> items(&db);
        unsigned long many = items.count("Item.quantity > 10");
        d_Ref<Item> first = items.first("Item.quantity > 10");
        std::printf("item made; %lu with more than 10, the first a %s\n", many, first->label.c_str());
        tx.commit();
        db.close();
    } catch (d_Error *error) {
        std::printf("error %ld: %s\n", error->get_kind(), error->what());
        delete error;
        return 1;
    }
    return 0;
}
