// The code of the methods business.odl declares for Customer. The class
// source that schemac writes at every build holds the constructor and the
// destructor only; the methods are the application's own.
#include <iostream>

#include "business.h"

// Mode 0 shows the code and the name; any other mode every field. lines
// tells how many lines were written.
void Customer::display(d_Long mode, d_Long &lines) {
    std::cout << "\nCode......:" << static_cast<unsigned long>(code);
    std::cout << "\nName......:" << name;
    lines = 2;
    if (mode == 0) return;
    std::cout << "\nSurname...:" << surname;
    std::cout << "\nAge.......:" << static_cast<unsigned>(age);
    std::cout << "\nNotes.....:" << notes;
    lines += 3;
}
