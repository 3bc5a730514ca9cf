#ifndef TALVOR_STORAGE_ORECORDWALK_H
#define TALVOR_STORAGE_ORECORDWALK_H

#include <cstdint>

#include "core/oLittleEndian.h"
#include "storage/oDataSeg.h"
#include "storage/oRefSeg.h"

class oStorage;

// Reads the records of one reference segment in place, number after number,
// as oStorage::viewRecord does, for a scan that visits many. The entry table
// and the data segment records lie in are looked up once, not per record,
// and a sound record is checked against its entry with the bytes in the
// mapping. Anything else (a number past the table, another data segment, an
// entry whose record does not fit or does not name it) goes to
// oStorage::viewRecord, which answers or raises as it always does.
//
// The places it keeps are valid while the storage does not change: call
// forget() after anything that may have written to it. They are taken again
// after the next record viewRecord has read, so a walk raises nothing that
// viewRecord would not.
class oRecordWalk {
public:
    oRecordWalk(const oStorage &storage, unsigned long ref);
    oRecordWalk(const oRecordWalk &) = delete;
    oRecordWalk &operator=(const oRecordWalk &) = delete;

    void forget();

    // The bytes of record `number` (size set), or null (size 0) for a free,
    // reserved or empty number; what viewRecord gives or raises.
    const char *view(unsigned long number, unsigned long &size) {
        if (number < entryCount) {
            const char *entry = entries + number * oRefSeg::ENTRY_SIZE;
            std::uint32_t length = oLittleEndian::get32(entry + oRefSeg::ENTRY_PAYLOAD_SIZE);
            if (entry[oRefSeg::ENTRY_IN_USE] == 0 || length == 0) {
                size = 0;
                return nullptr;
            }
            if (oLittleEndian::get32(entry + oRefSeg::ENTRY_DATA_SEG) == areaSeg) {
                std::uint64_t pos = oLittleEndian::get32(entry + oRefSeg::ENTRY_POSITION);
                if (pos + oDataSeg::HEADER_SIZE + length <= areaUsed) {
                    const char *header = area + pos;
                    if (oLittleEndian::get32(header + oDataSeg::HEADER_REF_SEG) == ref &&
                        oLittleEndian::get32(header + oDataSeg::HEADER_RECORD_NO) == number &&
                        oLittleEndian::get32(header + oDataSeg::HEADER_PAYLOAD_SIZE) == length) {
                        size = length;
                        return header + oDataSeg::HEADER_SIZE;
                    }
                }
            }
        }
        return viewChecked(number, size);
    }

private:
    const char *viewChecked(unsigned long number, unsigned long &size);
    void remember(unsigned long number, bool read);

    static const std::uint32_t NO_SEGMENT = 0xFFFFFFFFu;

    const oStorage &storage;
    unsigned long ref;
    bool known;
    const char *entries;
    unsigned long entryCount;  // 0 while nothing is known
    // The data segment the last record read lay in.
    std::uint32_t areaSeg;
    const char *area;
    std::uint64_t areaUsed;
};

#endif
