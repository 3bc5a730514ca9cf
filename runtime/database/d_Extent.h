#ifndef TALVOR_DATABASE_D_EXTENT_H
#define TALVOR_DATABASE_D_EXTENT_H

#include <typeinfo>
#include <utility>

#include "collections/d_Iterator.h"
#include "collections/d_Varray.h"
#include "core/d_Error.h"
#include "database/oExtent.h"
#include "database/oExtentCursor.h"
#include "objects/d_Ref.h"

// The objects of the persistent class T in one open database that satisfy a
// predicate: select() fills the extent's result with references to them and
// returns an iterator over it; count() and first() answer without keeping a
// result. The objects load when the references are used, within a
// transaction.
//
// The result is a transient varray: its blocks live in memory and belong to
// the extent. Each select() replaces the previous result, so iterators
// obtained before are no longer valid. An extent is private to its owner and
// takes no lock; the query engine serialises the scans.
template <class T>
class d_Extent : public oExtent {
public:
    // 2200 when the database has no class named as T. The flag has no effect.
    d_Extent(const d_Database *database, bool = true) : oExtent(database, typeid(T).name()) {}
    ~d_Extent() {
        try {
            result.remove_all();
        } catch (d_Error *error) {
            delete error;
        }
    }
    d_Extent(const d_Extent &) = delete;
    d_Extent &operator=(const d_Extent &) = delete;

    // Errors of the query engine (3200 for a predicate that does not parse,
    // 1002 once the database is closed) pass out unchanged; the result then
    // keeps what was appended before the failure.
    d_Iterator<d_Ref<T> > select(const char *predicate) {
        result.remove_all();
        scan(predicate, [this](const d_Ref_Any &found) {
            result.insert_element(d_Ref<T>(found));
            return true;
        });
        return result.create_iterator();
    }

    // The objects that satisfy the predicate, in the order select() gives
    // them, one at a time: the first comes as soon as the scan reaches it,
    // and nothing is collected (see oExtentCursor). select() and the result
    // are left as they are.
    class Cursor {
    public:
        explicit Cursor(oExtentCursor &&cursor) : cursor(std::move(cursor)) {}
        // The next object, or false after the last.
        bool next(d_Ref<T> &found) {
            d_Ref_Any any;
            if (!cursor.next(any)) return false;
            found = d_Ref<T>(any);
            return true;
        }

    private:
        oExtentCursor cursor;
    };
    Cursor cursor(const char *predicate) const { return Cursor(openCursor(predicate)); }
    // The first object that satisfies the predicate, in the order select()
    // gives them; a null reference when none does. Like count(), it leaves
    // the result of select() as it is.
    d_Ref<T> first(const char *predicate) const { return d_Ref<T>(firstMatch(predicate)); }

    const d_Varray<d_Ref<T> > &getResult() const { return result; }

private:
    d_Varray<d_Ref<T> > result{d_Collection<d_Ref<T> >::dBlockSize};
};

#endif
