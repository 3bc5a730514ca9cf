#ifndef TALVOR_TESTS_CRASH_SUPPORT_H
#define TALVOR_TESTS_CRASH_SUPPORT_H

// A seeded run of commits of known content over the business classes, the
// model of what each commit leaves, the comparison of a database with it,
// and the hook that stops or fails one chosen file operation of a commit.
// Customer `number` is the key: number 0 is the hub whose `friends` varray
// grows over the run; names are bound to customers and removed again.
#include <unistd.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../database/database_support.h"
#include "../storage/StorageChecker.h"
#include "core/oFaultInjection.h"
#include "database/d_Extent.h"

namespace crash {

// Stops or failures land on this operation of the armed commit: the hook
// counts the write-side operations (not allocations) while armed, and on the
// target one ends the process (a stop) or makes the operation fail.
struct Injection {
    unsigned long target = 0;
    unsigned long seen = 0;
    bool armed = false;
    bool exits = true;  // else the operation fails
};
inline Injection injection;

// Whether the folder holds a journal with a unit in it: an empty one is kept
// between commits while the database is open, and holds none.
inline bool journalLeftIn(const std::string &folder) {
    struct stat found;
    return ::stat((folder + "/System.journal").c_str(), &found) == 0 && found.st_size != 0;
}

inline bool writeSide(oFaultInjection::points point) {
    if (!injection.armed || point == oFaultInjection::ALLOC) return false;
    if (++injection.seen != injection.target) return false;
    if (injection.exits) _exit(77);
    return true;
}

// Under the emulator the sweeps try fewer points.
inline bool emulated() {
#ifdef TALVOR_TESTS_EMULATED
    return true;
#else
    return false;
#endif
}

struct Row {
    std::string name;
    d_Long age = 0;
    d_Short rank = 0;
    bool operator==(const Row &other) const { return name == other.name && age == other.age && rank == other.rank; }
};

struct Model {
    std::map<std::uint32_t, Row> customers;
    std::vector<std::uint32_t> friends;  // of the hub, in order
    std::map<std::string, std::uint32_t> names;
    std::uint32_t nextNumber = 1;
    std::set<std::string> everBound;
};

// One commit's work.
struct Action {
    enum Kind { CREATE, MODIFY, DELETE, BEFRIEND, BIND, UNBIND } kind;
    std::uint32_t number = 0;
    Row row;
    std::string name;
};

// What one commit does: how many of each action, the length of the names it
// writes (records grow and move when it changes), and whether its deletions
// take the newest customers, whose records lie at the files' ends, rather
// than customers at random.
struct Shape {
    const char *what;
    int creates, modifies, deletes, befriends, binds, unbinds;
    std::size_t nameLength;
    bool newestDeleted;
};

// The first SWEPT shapes are stopped at every operation; the rest are large.
const std::size_t SWEPT = 9;

inline const std::vector<Shape> &shapes() {
    static const std::vector<Shape> all = {
        {"first customers and names", 40, 0, 0, 0, 3, 0, 20, false},
        {"the hub's collection grows past two blocks", 5, 0, 0, 150, 0, 0, 10, false},
        {"longer records move", 0, 20, 0, 0, 0, 0, 300, false},
        {"deletions leave holes and free numbers", 0, 0, 25, 0, 2, 1, 0, false},
        {"a mix that reuses freed numbers", 30, 5, 3, 20, 2, 2, 50, false},
        {"files grow by many steps", 400, 10, 0, 70, 1, 0, 400, false},
        {"mass deletion shrinks the files", 0, 0, 380, 0, 0, 2, 0, false},
        // Live records at the files' ends, then a commit that cuts them off:
        // a stop before its commit point must bring the cut bytes back.
        {"customers appended at the files' ends", 300, 0, 0, 0, 1, 0, 300, false},
        {"deleting the newest customers cuts the files' tails", 0, 0, 290, 0, 0, 0, 0, true},
        // Large commits, for writers killed at random moments.
        {"a large commit", 6000, 300, 0, 200, 2, 1, 60, false},
        {"a large deletion", 0, 100, 4000, 0, 0, 1, 60, false},
    };
    return all;
}

inline std::string text(std::mt19937 &random, std::size_t length) {
    std::string made(length == 0 ? 1 + random() % 8 : length / 2 + random() % length, 'a');
    for (char &c : made) c = static_cast<char>('a' + random() % 26);
    return made;
}

// Customers that may be changed or deleted: not the hub, and for deletion
// neither a friend of the hub nor bound to a name.
inline std::vector<std::uint32_t> candidates(const Model &model, bool deleting) {
    std::set<std::uint32_t> kept(model.friends.begin(), model.friends.end());
    for (const auto &name : model.names) kept.insert(name.second);
    std::vector<std::uint32_t> found;
    for (const auto &customer : model.customers) {
        if (customer.first == 0 || (deleting && kept.count(customer.first) != 0)) continue;
        found.push_back(customer.first);
    }
    return found;
}

inline std::uint32_t pick(std::vector<std::uint32_t> &from, std::mt19937 &random) {
    std::size_t at = random() % from.size();
    std::uint32_t chosen = from[at];
    from.erase(from.begin() + static_cast<long>(at));
    return chosen;
}

inline void apply(Model &model, const Action &action) {
    switch (action.kind) {
        case Action::CREATE: model.customers[action.number] = action.row; break;
        case Action::MODIFY: model.customers[action.number].name = action.row.name; break;
        case Action::DELETE: model.customers.erase(action.number); break;
        case Action::BEFRIEND: model.friends.push_back(action.number); break;
        case Action::BIND:
            model.names[action.name] = action.number;
            model.everBound.insert(action.name);
            break;
        case Action::UNBIND: model.names.erase(action.name); break;
    }
}

// The actions of commit `index` on the model as it stands, which they update.
inline std::vector<Action> plan(Model &model, std::size_t index, unsigned seed) {
    const Shape &shape = shapes()[index];
    std::mt19937 random(seed * 7919u + static_cast<unsigned>(index));
    std::vector<Action> actions;
    auto add = [&](Action action) {
        apply(model, action);
        actions.push_back(action);
    };
    if (index == 0) add(Action{Action::CREATE, 0, Row{"hub", 1, 1}, ""});
    for (int i = 0; i < shape.creates; ++i) {
        Row row{text(random, shape.nameLength), static_cast<d_Long>(random() % 90),
                static_cast<d_Short>(random() % 7)};
        add(Action{Action::CREATE, model.nextNumber++, row, ""});
    }
    std::vector<std::uint32_t> changeable = candidates(model, false);
    for (int i = 0; i < shape.modifies && !changeable.empty(); ++i) {
        Action action{Action::MODIFY, pick(changeable, random), Row{}, ""};
        action.row.name = text(random, shape.nameLength);
        add(action);
    }
    for (int i = 0; i < shape.unbinds && !model.names.empty(); ++i) {
        auto it = model.names.begin();
        std::advance(it, static_cast<long>(random() % model.names.size()));
        add(Action{Action::UNBIND, 0, Row{}, it->first});
    }
    std::vector<std::uint32_t> deletable = candidates(model, true);
    for (int i = 0; i < shape.deletes && !deletable.empty(); ++i) {
        std::uint32_t chosen = deletable.back();
        if (shape.newestDeleted)
            deletable.pop_back();
        else
            chosen = pick(deletable, random);
        add(Action{Action::DELETE, chosen, Row{}, ""});
    }
    std::vector<std::uint32_t> befriendable = candidates(model, false);
    for (int i = 0; i < shape.befriends && !befriendable.empty(); ++i) {
        add(Action{Action::BEFRIEND, befriendable[random() % befriendable.size()], Row{}, ""});
    }
    std::vector<std::uint32_t> bindable = candidates(model, false);
    for (int i = 0; i < shape.binds && !bindable.empty(); ++i) {
        std::string name = "n" + std::to_string(index) + "_" + std::to_string(i);
        add(Action{Action::BIND, pick(bindable, random), Row{}, name});
    }
    return actions;
}

// The model after each commit: models[k] is the state after commits 0..k-1.
inline std::vector<Model> models(unsigned seed) {
    std::vector<Model> all(1);
    for (std::size_t k = 0; k < shapes().size(); ++k) {
        Model next = all.back();
        plan(next, k, seed);
        all.push_back(next);
    }
    return all;
}

// Every stored customer by number, loaded in the current transaction.
inline std::map<std::uint32_t, Customer *> customersByNumber(d_Database &db) {
    std::map<std::uint32_t, Customer *> found;
    d_Extent<Customer> extent(&db);
    d_Iterator<d_Ref<Customer> > all = extent.select("");
    for (d_Ref<Customer> customer; all.next(customer);) found[customer->number] = customer.ptr();
    return found;
}

// Carries out the actions in the database, in the current transaction.
inline void act(d_Database &db, const std::vector<Action> &actions) {
    std::map<std::uint32_t, Customer *> created = customersByNumber(db);
    auto find = [&](std::uint32_t number) { return created.at(number); };
    Customer *hub = nullptr;
    for (const Action &action : actions) {
        switch (action.kind) {
            case Action::CREATE: {
                Customer *customer = new (&db, "Customer") Customer;
                customer->number = action.number;
                customer->name = action.row.name.c_str();
                customer->age = action.row.age;
                customer->rank = action.row.rank;
                created[action.number] = customer;
                break;
            }
            case Action::MODIFY: {
                Customer *customer = find(action.number);
                customer->mark_modified();
                customer->name = action.row.name.c_str();
                break;
            }
            case Action::DELETE: d_Ref<Customer>(find(action.number)).delete_object(); break;
            case Action::BEFRIEND:
                if (hub == nullptr) {
                    hub = find(0);
                    hub->mark_modified();
                }
                hub->friends.insert_element(d_Ref<Person>(find(action.number)));
                break;
            case Action::BIND: db.set_object_name(d_Ref_Any(find(action.number)), action.name.c_str()); break;
            case Action::UNBIND: db.rename_object(action.name.c_str(), nullptr); break;
        }
    }
}

// Carries out commit `index` in every database, all in one transaction (the
// model is the state before it, the same in each, and is brought to the state
// after); `committing(true)` runs just before the commit, `committing(false)`
// once it returned.
template <class Committing>
void perform(const std::vector<d_Database *> &databases, Model &model, std::size_t index, unsigned seed,
             Committing committing) {
    std::vector<Action> actions = plan(model, index, seed);
    d_Transaction tx;
    tx.begin();
    for (d_Database *db : databases) act(*db, actions);
    committing(true);
    tx.commit();
    committing(false);
}

template <class Committing>
void perform(d_Database &db, Model &model, std::size_t index, unsigned seed, Committing committing) {
    perform(std::vector<d_Database *>{&db}, model, index, seed, committing);
}

inline void perform(d_Database &db, Model &model, std::size_t index, unsigned seed) {
    perform(db, model, index, seed, [](bool) {});
}

// How the database differs from the model; empty when it holds exactly it.
inline std::string differences(d_Database &db, const Model &model) {
    std::ostringstream out;
    std::string structure = checkStorage(*db.getStorage(), 3);
    if (!structure.empty()) out << "structure: " << structure << "; ";
    d_Transaction tx;
    tx.begin();
    std::map<std::uint32_t, Row> found;
    std::vector<std::uint32_t> friends;
    d_Extent<Customer> extent(&db);
    d_Iterator<d_Ref<Customer> > all = extent.select("");
    for (d_Ref<Customer> customer; all.next(customer);) {
        Row row{customer->name.c_str(), customer->age, customer->rank};
        if (!found.emplace(customer->number, row).second) out << "customer " << customer->number << " twice; ";
        if (customer->number != 0) continue;
        d_Iterator<d_Ref<Person> > it = customer->friends.create_iterator();
        for (d_Ref<Person> person; it.next(person);) {
            // Loaded as what they are: a Person reference would build a Person.
            friends.push_back(d_Ref<Customer>(person.get_oid())->number);
        }
    }
    if (found != model.customers)
        out << found.size() << " customers where " << model.customers.size() << " were committed; ";
    if (friends != model.friends)
        out << friends.size() << " friends where " << model.friends.size() << " were committed; ";
    for (const std::string &name : model.everBound) {
        d_Ref_Any bound = db.lookup_object(name.c_str());
        auto expected = model.names.find(name);
        if (expected == model.names.end()) {
            if (!bound.is_null()) out << "name " << name << " still bound; ";
        } else if (bound.is_null()) {
            out << "name " << name << " not bound; ";
        } else if (d_Ref<Customer>(bound.get_oid())->number != expected->second) {
            out << "name " << name << " bound to another customer; ";
        }
    }
    tx.commit();
    return out.str();
}

}  // namespace crash

#endif
