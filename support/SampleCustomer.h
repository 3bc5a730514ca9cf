#ifndef TALVOR_SUPPORT_SAMPLECUSTOMER_H
#define TALVOR_SUPPORT_SAMPLECUSTOMER_H

// Gives a customer (through a reference or a pointer to it) the members the
// business writer sample gives customer number `code`: for the hand-written
// business classes (BusinessClasses.h) and for those schemac generates from
// the sample's ODL alike.
template <class CustomerRef>
void fillSampleCustomer(const CustomerRef &customer, unsigned long code) {
    customer->code = code;
    customer->name = "Ivor";
    customer->surname = "Stone";
    customer->notes = "This is a test";
    customer->age = 32;
}

#endif
