// bizquery [code]: lists the customers of the business database whose code
// is the one given, or every customer without an argument.
#include <iostream>

#include "business.h"

int main(int argc, char **argv) {
    d_String predicate;
    if (argc > 1) predicate = d_String("Customer.code = ") + argv[1];
    try {
        oTalvor talvor;
        d_Database database;
        d_Transaction transaction;
        database.open("database/business");
        transaction.begin();
        d_Extent<Customer> customers(&database, true);
        d_Iterator<d_Ref<Customer> > found = customers.select(predicate.c_str());
        d_Ref<Customer> customer;
        d_Long lines = 0;
        while (found.next(customer)) customer->display(1, lines);
        transaction.commit();
    } catch (d_Error *error) {
        std::cout << "Database error:" << error->what() << "\n";
        delete error;
    } catch (...) {
        std::cout << "Generic error\n";
    }
    return 0;
}
