// bizwriter_mt [count [sessions]]: creates count customers (default 1) from
// each of several sessions (default 2) at once, all in the one business
// database that the sessions share. Built with the multi-thread runtime.
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "business.h"

namespace {
// Opened once and shared by every session.
d_Database database;

void printChain(d_Error *error) {
    for (d_Error *each = error; each != nullptr; each = each->get_detail()) std::cout << "\n" << each->what();
}

// Runs in a session's own thread: one transaction creating `count` customers.
void *writer(void *argument) {
    unsigned long count = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(argument));
    try {
        d_Transaction transaction;
        transaction.begin();
        d_Ref<Customer> customer;
        for (unsigned long i = 0; i < count; ++i) {
            customer = new (&database, "Customer") Customer;
            customer->code = i;
            customer->name = "Ivor";
            customer->surname = "Stone";
            customer->notes = "This is a test";
            customer->age = 32;
        }
        transaction.commit();
    } catch (d_Error *error) {
        printChain(error);
        delete error;
    } catch (...) {
        std::cout << "Generic error\n";
    }
    return nullptr;
}
}  // namespace

int main(int argc, char **argv) {
    long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1;
    long sessions = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 2;
    try {
        oTalvor talvor;
        database.open("database/business");
        void *argument = reinterpret_cast<void *>(static_cast<std::uintptr_t>(count));
        for (long i = 0; i < sessions; ++i) oTalvor::createSession("writer", writer, argument, 0);
        oTalvor::waitSessions("writer");
        database.close();
    } catch (d_Error *error) {
        printChain(error);
        delete error;
    } catch (...) {
        std::cout << "\nGENERIC ERROR";
    }
    return 0;
}
