#include "storage/oRecordWalk.h"

#include "storage/oStorage.h"

oRecordWalk::oRecordWalk(const oStorage &storage, unsigned long ref) : storage(storage), ref(ref) { forget(); }

void oRecordWalk::forget() {
    known = false;
    entries = nullptr;
    entryCount = 0;
    areaSeg = NO_SEGMENT;
    area = nullptr;
    areaUsed = 0;
}

const char *oRecordWalk::viewChecked(unsigned long number, unsigned long &size) {
    const char *bytes = storage.viewRecord(ref, number, size);
    remember(number, bytes != nullptr);
    return bytes;
}

// Takes the entry table again when nothing is known, and the data segment of
// record `number` when it was read, where later records are looked for first.
void oRecordWalk::remember(unsigned long number, bool read) {
    if (!known) {
        entries = storage.getRef(ref)->viewEntries(entryCount);
        known = true;
    }
    if (!read || number >= entryCount) return;
    std::uint32_t seg = oLittleEndian::get32(entries + number * oRefSeg::ENTRY_SIZE + oRefSeg::ENTRY_DATA_SEG);
    if (seg == areaSeg) return;
    unsigned long used;
    area = storage.getData(seg)->viewArea(used);
    areaUsed = used;
    areaSeg = seg;
}
