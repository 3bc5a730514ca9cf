#ifndef TALVOR_OBJECTS_OCACHEITEM_H
#define TALVOR_OBJECTS_OCACHEITEM_H

#include <cstddef>
#include <vector>

#include "schema/oVector.h"

class d_Binary;
class d_Transaction;

// One cached object image and the locks that transactions hold on it: any
// number of read locks, or the one exclusive lock of a modifying transaction,
// never both. The item has no mutex of its own: the cache manager serialises
// every use. The single-thread runtime keeps only the image and the pinned
// flag; its lock operations do nothing and every item is always available.
class oCacheItem {
public:
    // Owns image; tx, when not null, becomes the only reader.
    oCacheItem(const d_Binary *image, bool pinned, const d_Transaction *tx);
    // An item whose image, a copy of the record's bytes, lies in the item's
    // own block: one allocation and one release for a record just read.
    // Released with delete; 3300 when memory is exhausted.
    static oCacheItem *createWithRecord(const char *bytes, unsigned long size, bool pinned, const d_Transaction *tx);
    ~oCacheItem();
    // Items are made with malloc and freed with free, so that one made with
    // its record is released by the same delete as any other.
    static void *operator new(std::size_t size);
    static void operator delete(void *block);
    oCacheItem(const oCacheItem &) = delete;
    oCacheItem &operator=(const oCacheItem &) = delete;

    // Registers tx as a reader and gives the image; 2101 while anyone, tx
    // included, holds the exclusive lock.
    d_Binary *requestObject(const d_Transaction *tx);
    // Makes tx the owner. Only the sole reader may take the lock (its read
    // lock is consumed); 2101 when another transaction owns the item, 4203
    // otherwise.
    void exclusiveLock(const d_Transaction *tx);
    // Replaces the image when tx is the owner; 4202 otherwise, keeping the
    // old image.
    bool updateObject(const d_Binary *newImage, const d_Transaction *tx);
    // Drops tx's exclusive lock or one of its read locks; false when it held none.
    bool releaseObject(const d_Transaction *tx);
    bool isAvailable() const;
    // Puts a newer image in place without any lock check; for the cache
    // manager when a commit writes an identifier that is still active.
    void replaceImage(const d_Binary *newImage);
    // Hands the image over to the caller; the item keeps none. The image of
    // the item's own block is handed over as a copy.
    d_Binary *takeImage();

    bool isPinned() const { return pinned; }
    const d_Binary *getImage() const { return image; }
#ifndef TALVOR_SINGLE_THREAD
    const d_Transaction *getOwner() const { return owner; }
    // One entry per read lock, in no particular order.
    oVector<const d_Transaction *> getReaders() const;
#endif

private:
    // The image made in the item's block, which lives as long as the item
    // (also once replaced); null for an item made without one.
    d_Binary *blockImage() const;
    void dropImages();

    d_Binary *image;
#ifndef TALVOR_SINGLE_THREAD
    const d_Transaction *owner;
    // Nearly every entry has one reader: it is kept in the item itself, and
    // only further ones (and a null one) in the list, made when first needed
    // (a cache holds one item per loaded object: an empty list in each cost
    // a third of the item).
    const d_Transaction *firstReader;
    std::vector<const d_Transaction *> *moreReaders;
    void addReader(const d_Transaction *tx);
    bool dropReader(const d_Transaction *tx);
    bool hasMoreReaders() const { return moreReaders != nullptr && !moreReaders->empty(); }
#endif
    bool pinned;
    bool imageInBlock = false;
};

#endif
