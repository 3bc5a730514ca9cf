// bizwriter [count]: creates count customers (default 1) in the business
// database from one transaction. Built with the single-thread runtime.
#include <cstdlib>
#include <iostream>

#include "business.h"

int main(int argc, char **argv) {
    // A count that is not a number parses as 0, and 0 or a negative count creates no customer.
    long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1;
    try {
        // Declared before the database and transaction, so the environment is destroyed after
        // them.
        oTalvor talvor;
        d_Database database;
        d_Transaction transaction;
        database.open("database/business");
        transaction.begin();
        d_Ref<Customer> customer;
        for (long i = 0; i < count; ++i) {
            // Each customer is created in the database and gets code i, so the codes run from 0 to
            // count - 1.
            customer = new (&database, "Customer") Customer;
            customer->code = i;
            customer->name = "Ivor";
            customer->surname = "Stone";
            customer->notes = "This is a test";
            customer->age = 32;
        }
        transaction.commit();
    } catch (d_Error *error) {
        // Prints the error, then every detail error chained behind it, one per line.
        for (d_Error *each = error; each != nullptr; each = each->get_detail()) std::cout << "\n" << each->what();
        delete error;
    } catch (...) {
        std::cout << "\nGENERIC ERROR";
    }
    return 0;
}
