#ifndef TALVOR_DATABASE_D_DATABASE_H
#define TALVOR_DATABASE_D_DATABASE_H

#include <cstdint>

#include "collections/d_Dictionary.h"
#include "core/d_String.h"
#include "objects/d_Ref.h"
#include "objects/d_Ref_Any.h"

class d_Object;
class d_Project;
class oDomain;
class oStorage;
class sysDatabase;

// The application's handle on one database: creates, opens and closes it and
// binds names to objects. The storage work is the object manager's; handles
// that open the same path share one storage.
//
// The names dictionary is an ordinary persistent dictionary stored as record
// dict_recId of reference segment 0 in every database; the database's own
// description is bound in it as "sysSchema".
class d_Database {
public:
    typedef d_Dictionary<d_String, d_Ref_Any> Names;

    static const std::uint16_t dict_recId = 0;
    static const int DEFAULT_RETRIES = 30;
    static const int DEFAULT_RETRY_DELAY = 100;

    d_Database();
    ~d_Database();
    d_Database(const d_Database &) = delete;
    d_Database &operator=(const d_Database &) = delete;

    // How a handle opens its database. Many processes may have a database
    // open read_write or read_only at once: each transaction reads one
    // committed state, and one process at a time commits. read_only fails
    // every change with 3110. exclusive keeps every other process out while
    // the handle is open (2402 below 3100 for whichever comes second).
    // Handles of one process share the first one's storage, and its mode.
    enum access_status { not_open, read_write, read_only, exclusive };

    // 3800 before the environment runs, 1003 when this handle is open, 3100
    // when the database cannot be opened.
    void open(const char *path, access_status status = read_write);
    // The classes must be registered in a domain named after the database
    // first; the project is not used. 3800, 1003, 3102.
    void create(d_Project &project, const char *path, unsigned long dataStart, unsigned long dataStep,
                unsigned long refStart, unsigned long refStep);
    void close();

    // The three name operations work in the current transaction (1019
    // without one); the changes are stored when it commits.
    // Binds a name that is free or bound to a null reference; 1011 otherwise.
    void set_object_name(const d_Ref_Any &object, const char *name);
    // Moves a binding to newName (1011 when that is taken, 1005 when oldName
    // is free), or removes oldName's binding when newName is null.
    void rename_object(const char *oldName, const char *newName);
    // The reference bound to the name, or a null reference.
    d_Ref_Any lookup_object(const char *name);
    // Requires a transaction and makes the names reference load the
    // dictionary within it.
    void check_dictionary();

    // Memory for a new object of the named class of this database (or the
    // System domain), held by the current transaction; null for an unknown
    // class.
    d_Object *newObject(const char *className);

    // The storage's name (directory and database name), empty when closed.
    d_String getName() const;
    oDomain *getDomain() const;
    void set_retry(int retries, int delay);
    // How long a process waits for the others, in milliseconds: a
    // transaction's start while another process writes its commit into the
    // files, a commit for the transactions of other processes to end (or for
    // another writer). Past it the call fails with 3109. Applies to the
    // database's storage from the next open, or at once when open.
    void set_busy_timeout(unsigned long milliseconds);
    unsigned long get_busy_timeout() const { return busyTimeout; }
    access_status get_access() const { return access; }
    // Holds the database's read lock across transactions: until the
    // release, every transaction of the process reads the same committed
    // state, and other processes' commits wait (a backup, a report).
    // Counted; 1002 when the handle is closed.
    void hold_snapshot();
    void release_snapshot();
    int getRetries() const { return retries; }
    int getRetryDelay() const { return retryDelay; }

    // Set while the database is created, opened and closed (oDatabaseFiles).
    oStorage *getStorage() const { return storage; }
    void setStorage(oStorage *value) { storage = value; }
    d_Ref<sysDatabase> &getSchema() { return schema; }
    d_Ref<Names> &getNames() { return names; }
    // True when this handle's opening found the journal of a commit that a
    // stopped process left, and so played it back (or removed it, when the
    // commit had completed) before reading anything.
    bool recoveredCommit() const { return recovered; }
    void setRecoveredCommit(bool value) { recovered = value; }
    // Unbinds every name bound to the object being deleted, in the deleting
    // transaction: its record number goes to the next new object of its
    // class, which a name left behind would then reach. Walks every name.
    static void forgetNamesOf(const oObjectId &oid);

private:
    Names *dictionary();

    oStorage *storage;
    d_Ref<sysDatabase> schema;
    d_Ref<Names> names;
    int retries;
    int retryDelay;
    bool recovered;
    unsigned long busyTimeout;
    access_status access;
};

#endif
