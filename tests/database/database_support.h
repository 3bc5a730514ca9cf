#ifndef TALVOR_TESTS_DATABASE_SUPPORT_H
#define TALVOR_TESTS_DATABASE_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../storage/StorageTestSupport.h"
#include "core/d_Error.h"
#include "database/d_Database.h"
#include "database/oSchema.h"
#include "database/oTalvor.h"
#include "objects/d_Transaction.h"
#include "objects/oObjectManager.h"
#include "schema/oClass.h"
#include "schema/oDomain.h"
#include "schema/oInterfaceManager.h"
#include "storage/oStorage.h"
#include "tkite.h"

// The business classes as schemac writes them: Customer derives from Person
// and embeds a varray followed by further members.
struct Person : d_Object {
    d_String name;
    d_Long age = 0;
};

struct Customer : Person {
    d_ULong number = 0;
    d_Varray<d_Ref<Person> > friends;
    d_Short rank = 0;
};

// Kind of the error the operation raised, 0 for none; the chain of kinds
// below it goes to *chain.
template <class Operation>
long kindOf(Operation operation, std::vector<long> *chain = nullptr) {
    Caught caught = catchError(operation);
    if (chain != nullptr) chain->insert(chain->end(), caught.kinds.begin(), caught.kinds.end());
    return caught.thrown ? caught.kinds.front() : 0;
}

// A started environment and a directory "db" that databases are created in.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        oTalvor::init();
        home = dir.file("db");
        ASSERT_EQ(0, mkdir(home.c_str(), 0700));
    }
    void TearDown() override { oTalvor::deinit(); }

    static oInterfaceManager *registry() { return oInterfaceManager::getInstance(); }

    // Registers Person (100) and Customer (101, base Person) in the domain
    // named after the database, as the schema compiler does before creation.
    static void describeBusiness(const char *domainName) {
        using M = oMember;
        registry()->createDomain(domainName, oInterfaceManager::START_USER_CLASSES);
        oClass *person = new oClass("Person");
        person->makePersistent();
        person->addProperty("name", M::tString, M::PERSISTENT);
        person->addProperty("age", M::tLong, M::PERSISTENT);
        registry()->registerInterface(domainName, person);
        oClass *customer = new oClass("Customer");
        customer->addBase(person);
        customer->addProperty("number", M::tULong, M::PERSISTENT);
        customer->addProperty("friends", M::tObject, M::PERSISTENT, d_String("System::d_Varray"));
        customer->addProperty("rank", M::tShort, M::PERSISTENT);
        registry()->registerInterface(domainName, customer);
    }

    // A new Person named `name`, committed and bound under the same name.
    static void storePerson(d_Database &db, const char *name) {
        d_Transaction tx;
        tx.begin();
        Person *person = new (&db, "Person") Person;
        person->name = d_String(name);
        db.set_object_name(d_Ref_Any(person), name);
        tx.commit();
    }

    std::string path(const char *name = "business") const { return home + "/" + name; }
    std::string file(const char *name) const { return home + "/" + name; }

    // Creates the business database and closes the schema compiler's domain
    // again, as schemac leaves it.
    void createBusiness(const char *name = "business") {
        describeBusiness(name);
        d_Database db;
        db.create(project, path(name).c_str(), 8192, 8192, 4096, 4096);
        db.close();
    }

    d_Project project;

    TempDir dir;
    std::string home;
};

// Runs `body` in a child process; its exit status, or 100 + signal number
// when a signal ended it.
template <class Body>
int inChild(Body body) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

#endif
