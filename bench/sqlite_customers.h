#ifndef TALVOR_BENCH_SQLITE_CUSTOMERS_H
#define TALVOR_BENCH_SQLITE_CUSTOMERS_H

// The business customers as the SQLite side of the benchmarks keeps them: a
// table with the same columns, filled with the writer sample's values.
#include <sqlite3.h>

const char *const SQLITE_CUSTOMER_TABLE =
    "CREATE TABLE customer (code INTEGER, name TEXT, surname TEXT, notes TEXT, age INTEGER)";
const char *const SQLITE_CUSTOMER_INSERT = "INSERT INTO customer VALUES (?, ?, ?, ?, ?)";

// Binds the customer of `code` to the prepared insert and runs it; the
// result of the step.
inline int insertSqliteCustomer(sqlite3_stmt *insert, unsigned long code) {
    sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(code));
    sqlite3_bind_text(insert, 2, "Ivor", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, "Stone", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, "This is a test", -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 5, 32);
    int result = sqlite3_step(insert);
    sqlite3_reset(insert);
    return result;
}

#endif
