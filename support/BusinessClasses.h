#ifndef TALVOR_SUPPORT_BUSINESSCLASSES_H
#define TALVOR_SUPPORT_BUSINESSCLASSES_H

// The business sample's Person and Customer as the schema compiler writes
// them, and their description registered in a class domain, for tests and
// benchmarks that make a business database without running schemac.
#include "SampleCustomer.h"
#include "schema/oClass.h"
#include "schema/oInterfaceManager.h"
#include "tkite.h"

struct Person : d_Object {
    d_String name;
    d_String surname;
    d_UShort age = 0;
};

struct Customer : Person {
    d_ULong code = 0;
    d_String notes;
};

// Registers Person (abstract, as the ODL interface it is) and Customer in a
// new domain of that name, which a database of that name is then created with.
inline void describeBusiness(const char *domain) {
    using M = oMember;
    oInterfaceManager *registry = oInterfaceManager::getInstance();
    registry->createDomain(domain, oInterfaceManager::START_USER_CLASSES);
    oClass *person = new oClass("Person");
    person->makePersistent();
    person->set_abstract();
    person->addProperty("name", M::tString, M::PERSISTENT);
    person->addProperty("surname", M::tString, M::PERSISTENT);
    person->addProperty("age", M::tUShort, M::PERSISTENT);
    registry->registerInterface(domain, person);
    oClass *customer = new oClass("Customer");
    customer->addBase(person);
    customer->addProperty("code", M::tULong, M::PERSISTENT);
    customer->addProperty("notes", M::tString, M::PERSISTENT);
    registry->registerInterface(domain, customer);
}

// The writer sample's loop: customers with codes first to first + count - 1,
// in the current transaction.
inline void createCustomers(d_Database &db, unsigned long first, unsigned long count) {
    for (unsigned long i = first; i < first + count; ++i) {
        d_Ref<Customer> customer = new (&db, "Customer") Customer;
        fillSampleCustomer(customer, i);
    }
}

#endif
