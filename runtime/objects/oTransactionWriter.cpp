#include "objects/oTransactionWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/d_Binary.h"
#include "core/d_Error.h"
#include "objects/d_Object.h"
#include "objects/oCacheItem.h"
#include "objects/oCacheManager.h"
#include "objects/oObjectManager.h"
#include "schema/oInterface.h"
#include "schema/oMember.h"

namespace {
// The record a held object was loaded or last written with: its own image
// after a write, else the cache's entry, which stays as it is while the
// transaction reads it. Null when neither is there to compare with.
const d_Binary *recordAsHeld(d_Object *obj) {
    if (const d_Binary *image = obj->getImage()) return image;
    if (obj->is_new()) return nullptr;
    const oCacheItem *item = oCacheManager::getInstance()->findItem(obj->get_oid());
    return item == nullptr ? nullptr : item->getImage();
}

d_String stateFragment(int state) {
    return d_String(" (Unknow object state=") + d_String(static_cast<unsigned long>(state)) + ").";
}
}  // namespace

void oTransactionWriter::writeObject(d_Object *obj) {
    oObjectManager *manager = oObjectManager::getInstance();
    switch (obj->getState()) {
        case d_Object::CLEAN:
            if (d_Transaction::getChangeCheck()) checkUnchanged(obj);
            return;
        case d_Object::NEW:
            if (!obj->d_beforeNew()) d_Error::raise(d_Error_TriggerBeforeNew);
            delete obj->takeImage();
            obj->setImage(manager->newObject(obj));
            tx.identify(obj);
            return;
        case d_Object::RESERVED:
            if (!obj->d_beforeNew()) d_Error::raise(d_Error_TriggerBeforeNew);
            delete obj->takeImage();
            obj->setImage(manager->confirmObject(obj));
            tx.forgetReservation(obj->get_oid());
            return;
        case d_Object::MODIFIED:
            if (!obj->d_beforeUpdate()) d_Error::raise(d_Error_TriggerBeforeUpdate);
            delete obj->takeImage();
            obj->setImage(manager->updateObject(obj));
            return;
        default: {
            d_Error::raise(d_Error_TransactionCommit, stateFragment(obj->getState()));
        }
    }
}

// A change made without mark_modified() would be dropped without a word:
// the object's record as it would be written now is compared with the one
// it was loaded with.
void oTransactionWriter::checkUnchanged(d_Object *obj) {
    const d_Binary *held = recordAsHeld(obj);
    if (held == nullptr) return;
    std::unique_ptr<d_Binary> now(oObjectManager::getInstance()->recordOf(obj));
    if (now->getLength() == held->getLength() && std::memcmp(now->data(), held->data(), held->getLength()) == 0)
        return;
    const oMember *member = d_Object::firstDifference(*held, *now, obj->getInterface());
    d_Error::raise(d_Error_ObjectChangedUnmarked, [&](d_Error &error) {
        error << " (oid=" << obj->get_oid().toString() << "): ";
        if (member != nullptr) error << "member <" << member->getName() << "> of ";
        error << "class <" << obj->getInterface()->getName()
              << "> differs from its record; call mark_modified() before changing a loaded object.";
    });
}

// Records deleted by an earlier execution (a checkpoint) are not deleted again.
void oTransactionWriter::writeDeletions() {
    for (const oObjectId &oid : tx.deleted) {
        if (tx.erased.count(oid) != 0) continue;
        try {
            oObjectManager::getInstance()->deleteObject(oid);
        } catch (d_Error *cause) {
            d_Error::raise(d_Error_TransactionCommit, d_Error::Owned(cause));
        }
        tx.erased.insert(oid);
    }
}

void oTransactionWriter::execute() {
    tx.raiseDeferred();
    // Writing an object may reserve numbers for the objects it refers to,
    // never add objects: the walk sees every object once.
    for (std::size_t i = 0; i < tx.objects.size(); ++i) {
        d_Object *obj = tx.objects[i];
        if (obj == nullptr) continue;
        try {
            writeObject(obj);
        } catch (d_Error *cause) {
            d_Error::raise(d_Error_TransactionCommit, d_Error::Owned(cause),
                           d_String(" Cannot commit object ") + obj->get_oid().toString());
        }
    }
    writeDeletions();
}

void oTransactionWriter::executeAtomically(bool checkpointing) {
    try {
        Rewind point = rewindPoint();
        // Room for every number a failure may take back: the rewind allocates nothing.
        tx.takenBack.reserve(tx.takenBack.size() + point.unstored.size());
        oObjectManager::Commit unit(*oObjectManager::getInstance());
        try {
            execute();
            if (checkpointing) checkCheckpointable();
            unit.complete();
        } catch (...) {
            rewind(point);
            throw;  // the unit puts the files back as it goes
        }
    } catch (const std::bad_alloc &) {
        // A standard container on the way ran out of memory: the same failure
        // as one the runtime's own allocations report.
        d_Error::raise(d_Error_OutOfMemory, " (while committing).");
    }
}

oTransactionWriter::Rewind oTransactionWriter::rewindPoint() const {
    Rewind point;
    // At most one entry per object: one block instead of a doubling vector
    // (a commit of 10^5 new objects copied megabytes as it grew).
    point.unstored.reserve(tx.objects.size());
    for (d_Object *obj : tx.objects) {
        if (obj == nullptr) continue;
        d_Object::states state = obj->getState();
        if (state != d_Object::NEW && state != d_Object::RESERVED) continue;
        point.unstored.push_back(Unstored{obj, static_cast<std::uint8_t>(state), obj->get_oid()});
    }
    point.reserved = tx.reserved;
    point.erased = tx.erased;
    return point;
}

// A new object is found by identifier only once it has a number: a reserved
// one under that number, a new one not at all.
void oTransactionWriter::rewind(Rewind &point) {
    for (const Unstored &was : point.unstored) {
        std::uint32_t slot;
        if (!tx.slotOf(was.obj, slot)) continue;
        d_Transaction::Place &place = tx.places[slot];
        if (place.indexed) {
            d_Object **indexed = tx.byOid.find(place.key);
            if (indexed != nullptr && *indexed == was.obj) tx.byOid.erase(place.key);
            place.indexed = false;
        }
        const oObjectId given = was.obj->get_oid();
        if (given.record != was.oid.record) tx.takenBack.emplace_back(given, was.obj);
        was.obj->setState(static_cast<d_Object::states>(was.state));
        was.obj->get_oid() = was.oid;
        if (was.state == d_Object::RESERVED) tx.index(slot, was.oid);
    }
    std::sort(tx.takenBack.begin(), tx.takenBack.end(), d_Transaction::numberOrder);
    tx.reserved.swap(point.reserved);
    tx.erased.swap(point.erased);
}

void oTransactionWriter::handOverImages() {
    oCacheManager *cache = oCacheManager::getInstance();
    for (d_Object *obj : tx.objects) {
        if (obj == nullptr) continue;
        switch (obj->getState()) {
            case d_Object::CLEAN: break;
            case d_Object::MODIFIED:
                if (!obj->is_new()) {
                    cache->updateObject(obj->get_oid(), obj->takeImage(), &tx);
                    break;
                }
                [[fallthrough]];  // a new object's image is not cached yet
            case d_Object::NEW:
            case d_Object::STORED:
            case d_Object::RESERVED:
                cache->addAvailableObject(obj->get_oid(), obj->takeImage(), obj->is_pinned(), &tx);
                break;
            default: {
                d_Error::raise(d_Error_TransactionCommit, stateFragment(obj->getState()));
            }
        }
    }
}

// Past the commit point the cache only follows the files: where it cannot
// take an image (out of memory, an entry in an unexpected state) it forgets
// the transaction's objects, which are then read again from the files, and
// the commit stands.
void oTransactionWriter::refreshCacheAfterCommit() {
    try {
        handOverImages();
    } catch (d_Error *error) {
        delete error;
        forgetImages(tx.objects);
    } catch (const std::bad_alloc &) {
        forgetImages(tx.objects);
    }
    forgetImages(tx.deleted);
    tx.deleted.clear();
}

template <class Objects>
void oTransactionWriter::forgetImages(const Objects &all) {
    for (const auto &each : all) {
        const oObjectId *oid = oidOf(each);
        if (oid != nullptr) forgetImage(*oid);
    }
}

void oTransactionWriter::forgetImage(const oObjectId &oid) {
    try {
        oCacheManager::getInstance()->removeObject(oid, &tx);
    } catch (d_Error *error) {
        delete error;  // not in the cache: nothing to forget
    } catch (const std::bad_alloc &) {
    }
}

// An object a checkpoint could not make clean again is found before the
// commit point, so that the checkpoint fails whole rather than after its
// changes are durable.
void oTransactionWriter::checkCheckpointable() const {
    for (d_Object *obj : tx.objects) {
        if (obj == nullptr) continue;
        d_Object::states state = obj->getState();
        if (state == d_Object::TRANSIENT || state > d_Object::MODIFIED) {
            d_Error::raise(d_Error_TransactionCheckpoint, stateFragment(state));
        }
    }
}

// Objects loaded from the database and written here are locked by this
// transaction: their cache entries take the images just written, so no one
// ever reads the image from before the checkpoint. Past the commit point an
// entry that cannot take its image (not found, not locked here, out of
// memory) is forgotten instead: the object is read again from the files,
// which hold the checkpoint.
void oTransactionWriter::refreshCacheAfterCheckpoint() {
    oCacheManager *cache = oCacheManager::getInstance();
    for (d_Object *obj : tx.objects) {
        if (obj == nullptr || obj->getState() != d_Object::MODIFIED || obj->is_new()) continue;
        try {
            cache->updateObject(obj->get_oid(), obj->takeImage(), &tx);
        } catch (d_Error *error) {
            delete error;
            forgetImage(obj->get_oid());
        } catch (const std::bad_alloc &) {
            forgetImage(obj->get_oid());
        }
    }
}

const oObjectId *oTransactionWriter::oidOf(const oObjectId &oid) { return &oid; }

const oObjectId *oTransactionWriter::oidOf(d_Object *obj) { return obj == nullptr ? nullptr : &obj->get_oid(); }
