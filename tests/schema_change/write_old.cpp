// Stores one object of each class of data/old.odl in the database given on
// the command line, bound to the class's name. The database is created
// beforehand by schemac from the same schema.
#include <cstdio>

#include "changes.h"

namespace {
template <class T>
void store(d_Database &db, const char *className) {
    T *object = new (&db, className) T;
    db.set_object_name(d_Ref_Any(object), className);
}
}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_old <db>\n");
        return 2;
    }
    oTalvor talvor;
    try {
        d_Database db;
        db.open(argv[1]);
        d_Transaction tx;
        tx.begin();
        store<Same>(db, "Same");
        store<Swapped>(db, "Swapped");
        store<Renamed>(db, "Renamed");
        store<Retyped>(db, "Retyped");
        store<Added>(db, "Added");
        store<Removed>(db, "Removed");
        store<Base>(db, "Base");
        store<Derived>(db, "Derived");
        store<Rebased>(db, "Rebased");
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
