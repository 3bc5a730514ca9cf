// Uses the generated classes through the installed client header.
#include <cstdio>

#include "shop.h"

int main() {
    Item item;
    item.quantity = 3;
    std::printf("item quantity %ld, maker %s\n", static_cast<long>(item.quantity),
                item.maker.is_null() ? "unset" : "set");
    return 0;
}
