// Makes and uses the shop database that the tool tests look into.
//   make_shop fill <db>       people, an employee and a shelf with every kind of
//                             member, two names, and one person deleted again
//   make_shop mass <db> <n>   n more people, then all but every tenth deleted
//   make_shop people <db> <n> n more people, none deleted (for timing)
//   make_shop add <db>        one more person, bound to the name "zed"
//   make_shop hold <db>       keeps the database open until standard input ends
//   make_shop write <db>      commits until standard input ends: a person
//                             added and bound to "latest" each time, the one
//                             bound before unbound or deleted
// The database is created beforehand by schemac from data/shop.odl.
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "shop.h"

namespace {
Person *newPerson(d_Database &db, const char *name, unsigned short born) {
    Person *person = new (&db, "Person") Person;
    person->name = name;
    person->born = born;
    return person;
}

void fill(d_Database &db) {
    d_Transaction tx;
    tx.begin();
    Person *ann = newPerson(db, "Ann", 1961);
    Person *bob = newPerson(db, "Bob \"the builder\"", 1970);
    newPerson(db, "Gone", 1999);
    Employee *eve = new (&db, "Employee") Employee;
    eve->name = "Eve";
    eve->born = 1985;
    eve->salary = 2500.75;
    eve->active = true;
    eve->grade = 'B';
    eve->manager = d_Ref<Person>(ann);
    Shelf *shelf = new (&db, "Shelf") Shelf;
    shelf->label = "front";
    shelf->capacity = -40;
    shelf->tilt = -3;
    shelf->load = 0.5f;
    shelf->flags = 200;
    const char tag[] = {'\x01', '\x00', '\xff'};
    shelf->tag = d_Binary(tag, sizeof tag);
    shelf->notes.insert_element(d_String("dusty"));
    shelf->notes.insert_element(d_String("tab\there"));
    shelf->readers.insert_element(d_Ref<Person>(bob));
    shelf->readers.insert_element(d_Ref<Person>(eve));
    shelf->byRole.bind(d_String("owner"), d_Ref<Person>(ann));
    shelf->byRole.bind(d_String("cleaner"), d_Ref<Person>(bob));
    shelf->keeper = d_Ref<Employee>(eve);
    Shelf *empty = new (&db, "Shelf") Shelf;
    // The generated constructor leaves numbers unset.
    empty->label = "";
    empty->capacity = 0;
    empty->tilt = 0;
    empty->load = 0;
    empty->flags = 0;
    db.set_object_name(d_Ref_Any(shelf), "main shelf");
    db.set_object_name(d_Ref_Any(ann), "boss");
    tx.commit();

    // Found again by a query: a reference taken from a new object before
    // its commit does not name it afterwards.
    tx.begin();
    d_Extent<Person> people(&db);
    d_Iterator<d_Ref<Person> > found = people.select("Person.name = 'Gone'");
    for (d_Ref<Person> gone; found.next(gone);) d_Ref_Any(gone).delete_object();
    tx.commit();
}

void people(d_Database &db, unsigned long count) {
    d_Transaction tx;
    tx.begin();
    for (unsigned long i = 0; i < count; ++i) {
        std::string name = "person number " + std::to_string(i) + " with a name long enough to fill the file";
        newPerson(db, name.c_str(), static_cast<unsigned short>(1900 + i % 100));
    }
    tx.commit();
}

void mass(d_Database &db, unsigned long count) {
    people(db, count);
    d_Transaction tx;
    tx.begin();
    d_Extent<Person> people(&db);
    d_Iterator<d_Ref<Person> > found = people.select("Person.name LIKE 'person number %'");
    unsigned long seen = 0;
    for (d_Ref<Person> person; found.next(person);) {
        if (seen++ % 10 != 0) d_Ref_Any(person).delete_object();
    }
    tx.commit();
}

bool inputEnded() {
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    char byte;
    return ::poll(&input, 1, 0) > 0 && ::read(STDIN_FILENO, &byte, 1) <= 0;
}

// A commit that waited too long for the readers is tried again.
void writeUntilInputEnds(d_Database &db) {
    for (unsigned long round = 0; round == 0 || !inputEnded(); ++round) {
        d_Transaction tx;
        tx.begin();
        d_Ref<Person> previous(db.lookup_object("latest"));
        if (!previous.is_null() && round % 2 == 0) {
            d_Ref_Any(previous).delete_object();
        } else if (!previous.is_null()) {
            db.rename_object("latest", nullptr);
        }
        std::string name = "writer " + std::to_string(round);
        db.set_object_name(d_Ref_Any(newPerson(db, name.c_str(), static_cast<unsigned short>(1900 + round % 100))),
                           "latest");
        try {
            tx.commit();
        } catch (d_Error *error) {
            delete error;
            tx.abort();
        }
        if (round == 0) {
            std::printf("open\n");
            std::fflush(stdout);
        }
    }
}

void add(d_Database &db) {
    d_Transaction tx;
    tx.begin();
    db.set_object_name(d_Ref_Any(newPerson(db, "Zed", 2001)), "zed");
    tx.commit();
}
}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_shop fill|mass|people|add|hold|write <db> [<count>]\n");
        return 2;
    }
    std::string mode = argv[1];
    oTalvor talvor;
    try {
        d_Database db;
        db.open(argv[2]);
        if (mode == "fill") {
            fill(db);
        } else if (mode == "mass" && argc == 4) {
            mass(db, std::strtoul(argv[3], nullptr, 10));
        } else if (mode == "people" && argc == 4) {
            people(db, std::strtoul(argv[3], nullptr, 10));
        } else if (mode == "add") {
            add(db);
        } else if (mode == "write") {
            writeUntilInputEnds(db);
        } else if (mode == "hold") {
            std::printf("open\n");
            std::fflush(stdout);
            while (std::getchar() != EOF) {
            }
        } else {
            std::fprintf(stderr, "make_shop: unknown mode %s\n", mode.c_str());
            return 2;
        }
        db.close();
    } catch (d_Error *error) {
        for (const d_Error *e = error; e != nullptr; e = e->get_detail())
            std::fprintf(stderr, "Error %ld: %s\n", e->get_kind(), e->what());
        delete error;
        return 1;
    }
    return 0;
}
