#include "objects/oCacheItem.h"

#include "core/d_Binary.h"
#include "core/d_Error.h"

// The same buffer handed back in is kept, not destroyed under its new owner.
void oCacheItem::replaceImage(const d_Binary *newImage) {
    if (newImage != image) delete image;
    image = const_cast<d_Binary *>(newImage);
}

d_Binary *oCacheItem::takeImage() {
    d_Binary *taken = image;
    image = nullptr;
    return taken;
}

#ifndef TALVOR_SINGLE_THREAD

oCacheItem::oCacheItem(const d_Binary *image, bool pinned, const d_Transaction *tx)
    : image(const_cast<d_Binary *>(image)), owner(nullptr), pinned(pinned) {
    if (tx != nullptr) readers.push_back(tx);
}

oCacheItem::~oCacheItem() { delete image; }

d_Binary *oCacheItem::requestObject(const d_Transaction *tx) {
    if (owner != nullptr) throw new d_Error(d_Error_ObjectLockedExclusive);
    readers.push_back(tx);
    return image;
}

void oCacheItem::exclusiveLock(const d_Transaction *tx) {
    if (owner == tx) return;
    if (owner != nullptr) throw new d_Error(d_Error_ObjectLockedExclusive);
    if (readers.size() == 1 && readers[0] == tx) {
        readers.clear();
        owner = tx;
        return;
    }
    d_Error *error = new d_Error(d_Error_CacheLockConflict);
    if (readers.size() == 1) *error << "tx wasn't reader";
    throw error;
}

bool oCacheItem::updateObject(const d_Binary *newImage, const d_Transaction *tx) {
    if (owner == nullptr || owner != tx) throw new d_Error(d_Error_CacheNotLocked);
    replaceImage(newImage);
    return true;
}

bool oCacheItem::releaseObject(const d_Transaction *tx) {
    if (owner != nullptr) {
        if (owner != tx) return false;
        owner = nullptr;
        return true;
    }
    return readers.destroy(tx);
}

bool oCacheItem::isAvailable() const { return owner == nullptr && readers.empty(); }

#else

oCacheItem::oCacheItem(const d_Binary *image, bool pinned, const d_Transaction *)
    : image(const_cast<d_Binary *>(image)), pinned(pinned) {}

oCacheItem::~oCacheItem() { delete image; }

d_Binary *oCacheItem::requestObject(const d_Transaction *) { return image; }

void oCacheItem::exclusiveLock(const d_Transaction *) {}

bool oCacheItem::updateObject(const d_Binary *newImage, const d_Transaction *) {
    replaceImage(newImage);
    return true;
}

bool oCacheItem::releaseObject(const d_Transaction *) { return true; }

bool oCacheItem::isAvailable() const { return true; }

#endif
