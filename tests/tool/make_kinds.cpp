// Makes the kinds database the tool tests read every stored type from.
//   make_kinds fill <db>           two objects holding every member type and
//                                  every collection element type, with the
//                                  values hardest to print
//   make_kinds churn <db> <rounds> <way>
//                                  stores an object with filled collections
//                                  and deletes it again, rounds times; the
//                                  way it is deleted: "stored" through its
//                                  identifier, "loaded" through the object
//                                  loaded in the deleting transaction,
//                                  "new" in the transaction that made it;
//                                  "destroyed" and "destroyed-new" as
//                                  "loaded" and "new" but with `delete`
// The database is created beforehand by schemac from data/kinds.odl.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "kinds.h"

namespace {
// Every number at 0 and every text empty: the generated constructor leaves
// numbers unset.
Kinds *newKinds(d_Database &db) {
    Kinds *kinds = new (&db, "Kinds") Kinds;
    kinds->s = 0;
    kinds->us = 0;
    kinds->l = 0;
    kinds->ul = 0;
    kinds->f = 0;
    kinds->d = 0;
    kinds->c = 0;
    kinds->o = 0;
    kinds->b = false;
    kinds->text = "";
    return kinds;
}

void fillCollections(Kinds *kinds, Kinds *other) {
    const double inf = std::numeric_limits<double>::infinity();
    kinds->shorts.insert_element(-32768);
    kinds->shorts.insert_element(65);
    kinds->ushorts.insert_element(144);
    kinds->ushorts.insert_element(65535);
    kinds->longs.insert_element(-2147483647 - 1);
    kinds->longs.insert_element(256);
    kinds->ulongs.insert_element(4294967295u);
    kinds->floats.insert_element(0.1f);
    kinds->floats.insert_element(-2.5e-38f);
    for (double each : {1.5, 2.0, 0.25, 0.1, -1e300, -0.0, std::nan(""), inf, -inf}) {
        kinds->doubles.insert_element(each);
    }
    kinds->chars.insert_element('A');
    kinds->chars.insert_element('\x90');
    kinds->octets.insert_element(0);
    kinds->octets.insert_element(255);
    kinds->flags.insert_element(true);
    kinds->flags.insert_element(false);
    kinds->texts.insert_element(d_String("plain"));
    kinds->texts.insert_element(d_String("caf\xc3\xa9 \xe2\x82\xac"));
    kinds->texts.insert_element(d_String("bad \x90\xff end"));
    kinds->texts.insert_element(d_String("ctl \x01\x1f\x7f\"\\"));
    kinds->others.insert_element(d_Ref<Kinds>(other));
    kinds->weights.bind(d_String("light \xc0"), 0.5);
    kinds->weights.bind(d_String("heavy"), 1e21);
    kinds->labels.bind(-7, d_String("minus seven"));
}

void fill(d_Database &db) {
    d_Transaction tx;
    tx.begin();
    Kinds *full = newKinds(db);
    Kinds *empty = newKinds(db);
    full->s = -32768;
    full->us = 144;
    full->l = -2147483647 - 1;
    full->ul = 4294967295u;
    full->f = 3.4028235e38f;
    full->d = 0.1;
    full->c = '\x90';
    full->o = 255;
    full->b = true;
    full->text = "tab\there \xe2\x82\xac \xed\xa0\x80 \xf4\x90\x80\x80";
    const char blob[] = {'\x00', '\x90', '\xff'};
    full->blob = d_Binary(blob, sizeof blob);
    full->other = d_Ref<Kinds>(empty);
    fillCollections(full, empty);
    tx.commit();
}

// The object of the round, given a name so that a later transaction finds
// it by its identifier alone.
d_Ref<Kinds> storeFilled(d_Database &db, d_Transaction &tx) {
    tx.begin();
    Kinds *kept = newKinds(db);
    fillCollections(kept, kept);
    db.set_object_name(d_Ref_Any(kept), "churned");
    tx.commit();
    tx.begin();
    return d_Ref<Kinds>(db.lookup_object("churned").get_oid());
}

void churnOnce(d_Database &db, const std::string &way) {
    d_Transaction tx;
    if (way == "new" || way == "destroyed-new") {
        tx.begin();
        Kinds *fresh = newKinds(db);
        fillCollections(fresh, fresh);
        if (way == "new") {
            d_Ref_Any(fresh).delete_object();
        } else {
            delete fresh;
        }
        tx.commit();
        return;
    }
    d_Ref<Kinds> stored = storeFilled(db, tx);
    if (way == "loaded") {
        stored->s = stored->s;  // loads it
        d_Ref_Any(stored.ptr()).delete_object();
    } else if (way == "destroyed") {
        // A block added in this transaction goes with the stored ones.
        for (int i = 0; i < 70; ++i) stored->octets.insert_element(static_cast<d_Octet>(i));
        delete stored.ptr();
    } else {
        stored.delete_object();
    }
    tx.commit();
}

void churn(d_Database &db, unsigned long rounds, const std::string &way) {
    for (unsigned long round = 0; round < rounds; ++round) churnOnce(db, way);
}
}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_kinds fill|churn <db> [<rounds> <way>]\n");
        return 2;
    }
    std::string mode = argv[1];
    oTalvor talvor;
    try {
        d_Database db;
        db.open(argv[2]);
        if (mode == "fill") {
            fill(db);
        } else if (mode == "churn" && argc == 5) {
            churn(db, std::strtoul(argv[3], nullptr, 10), argv[4]);
        } else {
            std::fprintf(stderr, "make_kinds: unknown mode %s\n", mode.c_str());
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
