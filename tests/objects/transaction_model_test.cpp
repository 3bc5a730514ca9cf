/*
 * Runs a randomised test that does transactions on Part and Note objects and compares the database
 * with an in-memory model after every transaction. TransactionModel::step does random creates,
 * loads, modifies, deletes and checkpoints in one transaction. It tracks the result in a pending
 * model and keeps a durable copy from the last checkpoint; a commit adopts the pending model and
 * an abort falls back to the durable one. scan then reads every stored record in a fresh
 * transaction. It rebuilds a Model keyed by serial, plus the serial-to-oid map `where` that the
 * next step needs for loading and deleting. The test repeats this 40 times for each of four seeds,
 * each seed on its own database.
 */
#include <random>
#include <sstream>

#include "runtime_support.h"

namespace {

// What a committed object is: its class, its version and, for a Note, the
// serial of the Note it refers to (-1 none, -2 not checked: its target was
// deleted, and the number may since name another object).
struct Expected {
    std::uint16_t classId;
    long version;
    long next;
    bool operator==(const Expected &o) const {
        // Because -2 equals any next, this equality is not transitive; it is only used when
        // std::map's == compares values key by key.
        return classId == o.classId && version == o.version && (next == -2 || o.next == -2 || next == o.next);
    }
};
using Model = std::map<long, Expected>;

// Writes each entry as serial=class/version/next, which makes a failure message show where the two
// models differ.
std::string describeModel(const Model &model) {
    std::ostringstream text;
    for (const auto &entry : model) {
        text << entry.first << "=" << entry.second.classId << "/" << entry.second.version << "/" << entry.second.next
             << " ";
    }
    return text.str();
}

// These ids serve as the class field of each oObjectId and are passed to getRefId to count that
// class's records.
const std::uint16_t kPart = 100, kNote = 101;

// Several transactions in turn create, load, modify and delete Parts and
// Notes, with random checkpoints, commits and aborts. Objects carry a serial
// (Part: value / 1000, Note: number) so that a fresh transaction can read the
// whole database back and compare it with the model after every step.
class TransactionModel {
public:
    // A fixed seed gives the same mt19937 sequence, so a failing seed replays the same steps.
    TransactionModel(d_Database *db, unsigned char dbId, unsigned seed) : db(db), dbId(dbId), random(seed) {}

    // Everything stored, as a fresh transaction reads it.
    Model scan(std::map<long, oObjectId> &where, const std::function<std::string(const oObjectId &)> &stored,
               const std::function<unsigned long(unsigned long)> &count) {
        Model found;
        std::map<oObjectId, long> serialOf;
        d_Transaction tx;
        tx.begin();
        std::vector<std::pair<long, oObjectId>> notes;
        for (std::uint16_t cls : {kPart, kNote}) {
            // Record numbers run from 0 to count-1; deleted records read back as "<absent>" and
            // are skipped.
            for (std::uint32_t r = 0; r < count(oInterfaceManager::getRefId(cls)); ++r) {
                oObjectId oid{1, dbId, cls, r};
                if (stored(oid) == "<absent>") continue;
                long serial, version;
                if (cls == kPart) {
                    long value = d_Ref<Part>(oid)->value;
                    serial = value / 1000;
                    // A Part's value packs serial*1000+version; for example, 7003 gives serial 7,
                    // version 3.
                    version = value % 1000;
                } else {
                    Note *note = d_Ref<Note>(oid).ptr();
                    serial = note->number;
                    version = std::atol(note->text.c_str());
                    // A target is resolved only after every object is read, because it may sit in
                    // a later record or class.
                    notes.push_back({serial, note->next.get_oid()});
                }
                found[serial] = Expected{cls, version, -1};
                where[serial] = oid;
                serialOf[oid] = serial;
            }
        }
        for (const auto &note : notes) {
            if (!note.second.isValid()) continue;
            auto target = serialOf.find(note.second);
            // -3 stands for a reference to no stored object; it matches only a model entry of -2.
            found[note.first].next = target == serialOf.end() ? -3 : target->second;
        }
        tx.commit();
        return found;
    }

    // One transaction of random work; returns what it did, for the failure text.
    std::string step(const std::map<long, oObjectId> &where) {
        std::ostringstream log;
        Model pending = committed;
        Model durable = committed;
        // Pointers obtained in this transaction, keyed by serial; they are not kept past this
        // step.
        std::map<long, d_Object *> held;
        d_Transaction tx;
        tx.begin();
        // One to eight operations; create takes two of the six choices, so the database tends to
        // grow.
        int operations = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < operations; ++i) {
            switch (random() % 6) {
                case 0:
                case 1: create(pending, held, log); break;
                case 2: load(pending, held, where, log); break;
                case 3: modify(pending, held, log); break;
                case 4: remove(pending, held, where, log); break;
                case 5:
                    log << "checkpoint ";
                    tx.checkpoint();
                    // After a checkpoint, an abort returns to this state rather than to the start
                    // of the transaction.
                    durable = pending;
                    break;
            }
        }
        // Commits three times in five.
        if (random() % 5 < 3) {
            log << "commit";
            tx.commit();
            committed = pending;
        } else {
            log << "abort";
            tx.abort();
            committed = durable;
        }
        return log.str();
    }

    Model committed;

private:
    void create(Model &pending, std::map<long, d_Object *> &held, std::ostringstream &log) {
        // Serials start at 1 and are never reused, so they cannot clash with the markers -1, -2
        // and -3.
        long serial = nextSerial++;
        if (random() % 2 == 0) {
            Part *part = new (db, "Part") Part;
            part->value = serial * 1000;
            held[serial] = part;
            pending[serial] = Expected{kPart, 0, -1};
        } else {
            Note *note = new (db, "Note") Note;
            note->number = serial;
            note->text = "0";
            // The target is chosen only among Notes held in this transaction, so a pointer is at
            // hand; -1 means no target.
            long target = pickHeldNote(pending, held);
            if (target >= 0) note->next = static_cast<Note *>(held[target]);
            held[serial] = note;
            pending[serial] = Expected{kNote, 0, target};
        }
        log << "new " << serial << " ";
    }

    long pickHeldNote(const Model &pending, const std::map<long, d_Object *> &held) {
        std::vector<long> notes;
        for (const auto &entry : held) {
            if (pending.at(entry.first).classId == kNote) notes.push_back(entry.first);
        }
        if (notes.empty() || random() % 2 == 0) return -1;
        return notes[random() % notes.size()];
    }

    void load(Model &pending, std::map<long, d_Object *> &held, const std::map<long, oObjectId> &where,
              std::ostringstream &log) {
        std::vector<long> candidates;
        for (const auto &entry : pending) {
            // An object created in this transaction has no entry in `where` and none in committed,
            // so it is never loaded this way.
            if (where.count(entry.first) != 0 && committed.count(entry.first) != 0) candidates.push_back(entry.first);
        }
        if (candidates.empty()) return;
        long serial = candidates[random() % candidates.size()];
        const Expected &expected = pending.at(serial);
        d_Object *object;
        if (expected.classId == kPart) {
            Part *part = d_Ref<Part>(where.at(serial)).ptr();
            ASSERT_NE(part, nullptr);
            // The expected version includes any modify made earlier in this step, since a loaded
            // object that is already held must be the same in-memory object.
            EXPECT_EQ(part->value, serial * 1000 + expected.version);
            object = part;
        } else {
            Note *note = d_Ref<Note>(where.at(serial)).ptr();
            ASSERT_NE(note, nullptr);
            EXPECT_EQ(std::atol(note->text.c_str()), expected.version);
            object = note;
        }
        if (held.count(serial) != 0) {
            // Loading the same object twice must give back the held copy, not a second one.
            EXPECT_EQ(held[serial], object) << "two copies of " << serial;
        }
        held[serial] = object;
        log << "load " << serial << " ";
    }

    void modify(Model &pending, std::map<long, d_Object *> &held, std::ostringstream &log) {
        if (held.empty()) return;
        auto entry = std::next(held.begin(), static_cast<long>(random() % held.size()));
        Expected &expected = pending.at(entry->first);
        // Wraps at 1000 so the value stays in the serial's block; for example, serial 4 at version
        // 999 becomes version 0, value 4000.
        expected.version = (expected.version + 1) % 1000;
        if (expected.classId == kPart) {
            static_cast<Part *>(entry->second)->value = entry->first * 1000 + expected.version;
        } else {
            static_cast<Note *>(entry->second)->text = std::to_string(expected.version).c_str();
        }
        // Without this, the runtime does not write the change at commit or checkpoint.
        entry->second->mark_modified();
        log << "modify " << entry->first << " ";
    }

    void remove(Model &pending, std::map<long, d_Object *> &held, const std::map<long, oObjectId> &where,
                std::ostringstream &log) {
        std::vector<long> candidates;
        for (const auto &entry : pending) {
            // Candidates are objects held in this step or stored before it.
            if (held.count(entry.first) != 0 || where.count(entry.first) != 0) candidates.push_back(entry.first);
        }
        if (candidates.empty()) return;
        long serial = candidates[random() % candidates.size()];
        if (held.count(serial) != 0) {
            // A held object is deleted through its pointer and dropped from held, so modify and
            // pickHeldNote no longer reach it.
            d_Ref_Any(held[serial]).delete_object();
            held.erase(serial);
        } else {
            d_Ref_Any(where.at(serial)).delete_object();
        }
        pending.erase(serial);
        for (auto &entry : pending) {
            // The referring Notes are not changed, so their stored next is no longer checked.
            if (entry.second.next == serial) entry.second.next = -2;
        }
        log << "delete " << serial << " ";
    }

    d_Database *db;
    unsigned char dbId;
    std::mt19937 random;
    long nextSerial = 1;
};

TEST_F(RuntimeTest, RandomTransactionsMatchTheModel) {
    const unsigned seeds[] = {1, 2, 3, 20261212};
    for (unsigned seed : seeds) {
        d_Database *db = open("model" + std::to_string(seed));
        TransactionModel model(db, idOf(db), seed);
        auto storedText = [this](const oObjectId &oid) { return stored(oid); };
        auto countOf = [this, db](unsigned long ref) {
            unsigned long n = 0;
            objects()->getStorage(db)->countRecords(ref, n);
            return n;
        };
        std::map<long, oObjectId> where;
        for (int step = 0; step < 40; ++step) {
            std::string did = model.step(where);
            where.clear();
            Model found = model.scan(where, storedText, countOf);
            ASSERT_TRUE(found == model.committed)
                << "seed " << seed << " step " << step << ": " << did << "\n found " << describeModel(found)
                << "\n model " << describeModel(model.committed);
            // Stops on EXPECT failures raised inside load, which do not end the step themselves.
            if (HasFailure()) FAIL() << "seed " << seed << " step " << step << ": " << did;
        }
        close(db, "model" + std::to_string(seed));
    }
}

}  // namespace
