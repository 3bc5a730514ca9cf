// Uses the database of data/old.odl with the classes compiled from it.
//   write_old <db>        stores one object of each class, bound to the
//                         class's name
//   write_old <db> read   loads each of them and stores one more of each
// The database is created beforehand by schemac from the same schema (by
// either build: the classes are compared by stored types, never by offsets).
#include <cstdio>
#include <string>

#include "changes.h"

namespace {
bool reading = false;

template <class T>
void use(d_Database &db, const char *className) {
    if (reading && d_Ref<T>(db.lookup_object(className)).ptr() == nullptr) throw new d_Error(d_Error_RefNull);
    T *object = new (&db, className) T;
    if (!reading) db.set_object_name(d_Ref_Any(object), className);
}
}  // namespace

int main(int argc, char **argv) {
    reading = argc == 3 && std::string(argv[2]) == "read";
    if (argc != 2 && !reading) {
        std::fprintf(stderr, "usage: write_old <db> [read]\n");
        return 2;
    }
    oTalvor talvor;
    try {
        d_Database db;
        db.open(argv[1]);
        d_Transaction tx;
        tx.begin();
        use<Same>(db, "Same");
        use<Swapped>(db, "Swapped");
        use<Renamed>(db, "Renamed");
        use<Retyped>(db, "Retyped");
        use<Added>(db, "Added");
        use<Removed>(db, "Removed");
        use<Base>(db, "Base");
        use<Derived>(db, "Derived");
        use<Rebased>(db, "Rebased");
        tx.commit();
        db.close();
    } catch (d_Error *error) {
        for (const d_Error *e = error; e != nullptr; e = e->get_detail())
            std::fprintf(stderr, "Error %ld: %s\n", e->get_kind(), e->what());
        delete error;
        return 1;
    }
    return 0;
}
