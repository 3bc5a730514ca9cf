/*
 * Keeps one cached record image and the transactions' locks on it, with the image either on the
 * heap or copied into the item's own block by createWithRecord. replaceImage, takeImage and
 * dropImages decide what to free by comparing the current image with blockImage(), so a block
 * image is only ever ended in place, never deleted. Under threads, an exclusive owner and the read
 * locks (firstReader plus the moreReaders list) exclude each other; the single-thread build
 * ignores transactions.
 */
#include "objects/oCacheItem.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/d_Binary.h"
#include "core/d_Error.h"
#include "core/oMemoryManager.h"

namespace {
// Where the image lies in an item's block: right after the item.
const std::size_t kImageOffset = (sizeof(oCacheItem) + alignof(d_Binary) - 1) & ~(alignof(d_Binary) - 1);
}  // namespace

// Throwing on null keeps the usual operator new contract for a malloc-backed allocation.
void *oCacheItem::operator new(std::size_t size) {
    void *block = std::malloc(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void oCacheItem::operator delete(void *block) { std::free(block); }

// The block holds the item, then the d_Binary at kImageOffset (sizeof rounded up to d_Binary's
// alignment, e.g. 41 becomes 48 for alignment 8), then the record bytes.
oCacheItem *oCacheItem::createWithRecord(const char *bytes, unsigned long size, bool pinned,
                                         const d_Transaction *tx) {
    void *block =
        oMemoryManager::alloc(static_cast<unsigned long>(kImageOffset + sizeof(d_Binary) + size), "oCacheItem");
    d_Binary *image = d_Binary::createCopyAt(static_cast<char *>(block) + kImageOffset, bytes, size);
    oCacheItem *item = ::new (block) oCacheItem(image, pinned, tx);
    // Set after construction, since the constructor leaves the in-class default of false.
    item->imageInBlock = true;
    return item;
}

d_Binary *oCacheItem::blockImage() const {
    if (!imageInBlock) return nullptr;
    return reinterpret_cast<d_Binary *>(reinterpret_cast<char *>(const_cast<oCacheItem *>(this)) + kImageOffset);
}

// The same buffer handed back in is kept, not destroyed under its new owner;
// the image of the item's block stays until the item goes.
void oCacheItem::replaceImage(const d_Binary *newImage) {
    // Deleting a block image would free memory inside this item's allocation, so it is left for
    // dropImages.
    if (newImage != image && image != blockImage()) delete image;
    image = const_cast<d_Binary *>(newImage);
}

d_Binary *oCacheItem::takeImage() {
    d_Binary *taken = image;
    image = nullptr;
    // The block dies with the item, so the caller gets a heap copy instead.
    if (taken != nullptr && taken == blockImage()) return d_Binary::createCopy(taken->data(), taken->getLength());
    return taken;
}

// The image of the item's block is ended, not freed: the block is the item's.
void oCacheItem::dropImages() {
    if (image != blockImage()) delete image;
    // Runs even once the image was replaced or taken, since the block image stays constructed
    // until the item goes.
    if (d_Binary *own = blockImage()) own->~d_Binary();
}

#ifndef TALVOR_SINGLE_THREAD

oCacheItem::oCacheItem(const d_Binary *image, bool pinned, const d_Transaction *tx)
    : image(const_cast<d_Binary *>(image)), owner(nullptr), firstReader(tx), moreReaders(nullptr), pinned(pinned) {}

oCacheItem::~oCacheItem() {
    delete moreReaders;
    dropImages();
}

// A null reader (no transaction) is a lock too: it goes to the list.
void oCacheItem::addReader(const d_Transaction *tx) {
    // A null firstReader means the slot is free, which is why a null reader cannot be stored
    // there.
    if (firstReader == nullptr && tx != nullptr) {
        firstReader = tx;
        return;
    }
    if (moreReaders == nullptr) moreReaders = oMemoryManager::create<std::vector<const d_Transaction *> >();
    try {
        moreReaders->push_back(tx);
    } catch (const std::bad_alloc &) {
        oMemoryManager::raiseOutOfMemory(static_cast<unsigned long>(sizeof(tx)));
    }
}

// Drops one read lock of tx; false when it holds none.
bool oCacheItem::dropReader(const d_Transaction *tx) {
    // A null tx is looked for in the list only, since the slot never holds one.
    if (firstReader != tx || tx == nullptr) {
        if (moreReaders == nullptr) return false;
        auto found = std::find(moreReaders->begin(), moreReaders->end(), tx);
        if (found == moreReaders->end()) return false;
        moreReaders->erase(found);
        return true;
    }
    firstReader = nullptr;
    // The slot is refilled from the list's last entry only when that entry is not null, keeping
    // the rule that a null slot means empty.
    if (hasMoreReaders() && moreReaders->back() != nullptr) {
        firstReader = moreReaders->back();
        moreReaders->pop_back();
    }
    return true;
}

oVector<const d_Transaction *> oCacheItem::getReaders() const {
    oVector<const d_Transaction *> all;
    if (firstReader != nullptr) all.push_back(firstReader);
    if (moreReaders != nullptr) all.insert(all.end(), moreReaders->begin(), moreReaders->end());
    return all;
}

d_Binary *oCacheItem::requestObject(const d_Transaction *tx) {
    if (owner != nullptr) d_Error::raise(d_Error_ObjectLockedExclusive);
    addReader(tx);
    return image;
}

void oCacheItem::exclusiveLock(const d_Transaction *tx) {
    if (owner == tx) return;
    if (owner != nullptr) d_Error::raise(d_Error_ObjectLockedExclusive);
    // Counts every read lock, null ones included; for example, one lock held by tx in the slot
    // gives single and tx becomes owner.
    bool single = (firstReader != nullptr) + (moreReaders == nullptr ? 0 : moreReaders->size()) == 1;
    if (single && firstReader == tx && tx != nullptr) {
        firstReader = nullptr;
        owner = tx;
        return;
    }
    d_Error::raise(d_Error_CacheLockConflict, single ? "tx wasn't reader" : "");
}

bool oCacheItem::updateObject(const d_Binary *newImage, const d_Transaction *tx) {
    // A null owner always fails here, even for a null tx.
    if (owner == nullptr || owner != tx) d_Error::raise(d_Error_CacheNotLocked);
    replaceImage(newImage);
    return true;
}

bool oCacheItem::releaseObject(const d_Transaction *tx) {
    // An owner excludes readers, so the read locks need no check while one is set.
    if (owner != nullptr) {
        if (owner != tx) return false;
        owner = nullptr;
        return true;
    }
    return dropReader(tx);
}

bool oCacheItem::isAvailable() const { return owner == nullptr && firstReader == nullptr && !hasMoreReaders(); }

#else

oCacheItem::oCacheItem(const d_Binary *image, bool pinned, const d_Transaction *)
    : image(const_cast<d_Binary *>(image)), pinned(pinned) {}

oCacheItem::~oCacheItem() { dropImages(); }

d_Binary *oCacheItem::requestObject(const d_Transaction *) { return image; }

void oCacheItem::exclusiveLock(const d_Transaction *) {}

bool oCacheItem::updateObject(const d_Binary *newImage, const d_Transaction *) {
    replaceImage(newImage);
    return true;
}

bool oCacheItem::releaseObject(const d_Transaction *) { return true; }

bool oCacheItem::isAvailable() const { return true; }

#endif
