// Reads the shop database after `talvor migrate` brought it to
// data/shop_next.odl, with the classes generated from that file: every
// object of every class with its members, the names, and the references
// followed. Then it adds a tag that refers to the main shelf, so that the
// new class takes objects.
//   read_shop_next <db>
#include <cstdio>
#include <string>

#include "shop.h"

namespace {
// The pointer is only dereferenced when the reference is not null. Returning a std::string keeps
// the text alive for the whole printf call that uses its c_str().
std::string nameOf(const d_Ref<Person> &person) { return person.is_null() ? "null" : person->name.c_str(); }

void printPerson(const d_Ref<Person> &person) {
    std::printf("%s year=%ld nick=\"%s\"", person->name.c_str(), static_cast<long>(person->year),
                person->nick.c_str());
}

// Two transactions are used. The first prints every class and looks up the named roots. The second
// creates a Tag that refers to the main shelf found in the first, and its commit stores that Tag.
void read(d_Database &db) {
    d_Transaction tx;
    tx.begin();
    d_Extent<Person> people(&db);
    // An empty predicate is passed for every class here, and each object the iterator yields is
    // printed on one line.
    d_Iterator<d_Ref<Person> > person = people.select("");
    for (d_Ref<Person> each; person.next(each);) {
        std::printf("Person ");
        printPerson(each);
        std::printf("\n");
    }
    d_Extent<Employee> employees(&db);
    d_Iterator<d_Ref<Employee> > employee = employees.select("");
    for (d_Ref<Employee> each; employee.next(each);) {
        std::printf("Employee ");
        // A reference to an Employee goes through printPerson, so the common fields come out the
        // same way as they do for Person.
        printPerson(each);
        std::printf(" salary=%.2f active=%d grade=%c manager=%s\n", each->salary, each->active ? 1 : 0, each->grade,
                    nameOf(each->manager).c_str());
    }
    d_Extent<Shelf> shelves(&db);
    d_Iterator<d_Ref<Shelf> > shelf = shelves.select("");
    for (d_Ref<Shelf> each; shelf.next(each);) {
        // The tag field prints as its length, and null references print as "null" through nameOf.
        std::printf("Shelf \"%s\" capacity=%d tilt=%d load=%.2f flags=%u tag=%lu width=%.1f keeper=%s notes=",
                    each->label.c_str(), each->capacity, each->tilt, each->load, static_cast<unsigned>(each->flags),
                    each->tag.getLength(), each->width, nameOf(each->keeper).c_str());
        d_Iterator<d_String> notes = each->notes.create_iterator();
        for (d_String note; notes.next(note);) std::printf("[%s]", note.c_str());
        std::printf(" readers=");
        d_Iterator<d_Ref<Person> > readers = each->readers.create_iterator();
        for (d_Ref<Person> reader; readers.next(reader);) std::printf("[%s]", nameOf(reader).c_str());
        // The line ends with the dictionary's entry count and a 1 or 0 for whether the key "owner"
        // is present.
        std::printf(" roles=%lu owner=%d\n", each->byRole.cardinality(),
                    each->byRole.contains_key(d_String("owner")) ? 1 : 0);
    }
    d_Ref<Person> boss = db.lookup_object("boss");
    d_Ref<Shelf> main = db.lookup_object("main shelf");
    std::printf("boss=%s main shelf=%s\n", nameOf(boss).c_str(), main->label.c_str());
    tx.commit();

    tx.begin();
    // The placement form takes the database and a class name, so the commit that follows stores
    // the new object.
    Tag *tag = new (&db, "Tag") Tag;
    tag->text = "new";
    tag->on = main;
    tx.commit();
}
}  // namespace

// Exit statuses are 2 for wrong usage, 1 when a d_Error is thrown and 0 otherwise.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_shop_next <db>\n");
        return 2;
    }
    oTalvor talvor;
    try {
        d_Database db;
        db.open(argv[1]);
        read(db);
        db.close();
    } catch (d_Error *error) {
        // An error can chain further errors through get_detail, and each one is printed. The catch
        // then deletes the outermost error.
        for (const d_Error *e = error; e != nullptr; e = e->get_detail())
            std::fprintf(stderr, "Error %ld: %s\n", e->get_kind(), e->what());
        delete error;
        return 1;
    }
    return 0;
}
