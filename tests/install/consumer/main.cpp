// Uses the generated classes through the installed client header, and
// defines the method its ODL declares. Given a database, makes an Item in it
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
        new (&db, "Item") Item;
        tx.abort();
        db.close();
        std::printf("item made\n");
    } catch (d_Error *error) {
        std::printf("error %ld: %s\n", error->get_kind(), error->what());
        delete error;
        return 1;
    }
    return 0;
}
