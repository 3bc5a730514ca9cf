#ifndef TALVOR_DATABASE_OEXTENTCURSOR_H
#define TALVOR_DATABASE_OEXTENTCURSOR_H

#include <memory>

#include "objects/d_Ref_Any.h"

class d_Database;
class oQScan;
class oStorage;

// The objects of a class that satisfy a predicate, one step at a time: each
// next() walks the class's records on from where the last one stopped to the
// next match. Nothing is collected, so the first object comes after reading
// the records up to it, not after all of them, and a cursor over a million
// objects holds one position. A record stored past the position before the
// walk reaches it is found; one stored before it is not.
class oExtentCursor {
public:
    // 3200 for a predicate that does not parse; 1002 for a closed handle.
    oExtentCursor(const d_Database *database, unsigned short classId, const char *predicate);
    ~oExtentCursor();
    oExtentCursor(oExtentCursor &&) noexcept;
    oExtentCursor &operator=(oExtentCursor &&) noexcept;

    // The next match, or false after the last. 1002 once the database was
    // closed since the cursor was made.
    bool next(d_Ref_Any &found);

private:
    d_Database *database;
    unsigned short classId;
    oStorage *storage;  // where the predicate was parsed: the scan is valid there only
    std::unique_ptr<oQScan> scan;
};

#endif
