#ifndef TALVOR_TESTS_QUERY_FIXTURE_H
#define TALVOR_TESTS_QUERY_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "core/oSingleton.h"
#include "query/oQItem.h"
#include "query/oQItems.h"
#include "query/oQValueBoolean.h"
#include "query/oQValueInteger.h"
#include "query/oQValueRef.h"
#include "query/oQValueString.h"
#include "query/oSQLLanguage.h"
#include "schema/oClass.h"
#include "schema/oInterfaceManager.h"
#include "storage/StorageTestSupport.h"
#include "storage/oStorage.h"
#include "tkite.h"

// Persistent classes shaped as the schema compiler writes them, with a member
// of every type predicates read or refuse; their descriptions are registered
// in the domain "shop" as Account (100) and Customer (101).
struct ShopAccount : d_Object {
    d_Long balance = 0;
    d_String bank;
    d_Ref_Any holder;  // a Customer
};

struct ShopCustomer : d_Object {
    d_Long code = 0;
    d_String name;
    d_Long age = 0;
    d_Boolean active = false;
    d_Short rank = 0;
    d_UShort level = 0;
    d_ULong points = 0;
    d_Ref_Any account;   // an Account
    d_Ref_Any referrer;  // a Customer
    d_String note;       // transient
    d_Float score = 0;
    d_Double ratio = 0;
    d_Char grade = 0;
    d_Octet flags = 0;
    d_Binary photo;
};

// A storage opened directly on a temporary directory, with the classes above
// and these records, written through the record format:
//
//   Account   balance bank    holder
//   0         100     North   Customer 0
//   1         -20     South   Customer 1   (deleted)
//
//   Customer  code name  age active rank    level  points      account      referrer
//   0         1    Ivor  31  true   -5      65535  4000000000  Account 0    null
//   1         2    Ivy   25  false  3       7      10          Account 1    Customer 0
//   2         3    Bob   40  true   0       0      0           null         Customer 1
//   3         3    Anna  30  false  -1      1      2147483648  Account 0    Customer 3
//   4         5    Zed   61  true   0       0      0           null         null        (deleted)
//   5         6    Eve   22  true   32767   0      0           Account 42   null        (42 never stored)
class QueryTest : public ::testing::Test {
protected:
    static constexpr unsigned char DATABASE_ID = 7;

    void SetUp() override {
        registry = oSingleton<oInterfaceManager>::start();
        account = persistent("Account");
        customer = persistent("Customer");
        using M = oMember;
        account->addProperty("balance", M::tLong, M::PERSISTENT);
        account->addProperty("bank", M::tString, M::PERSISTENT);
        account->addProperty("holder", M::tRef, M::PERSISTENT, "shop::Customer");
        customer->addProperty("code", M::tLong, M::PERSISTENT);
        customer->addProperty("name", M::tString, M::PERSISTENT);
        customer->addProperty("age", M::tLong, M::PERSISTENT);
        customer->addProperty("active", M::tBoolean, M::PERSISTENT);
        customer->addProperty("rank", M::tShort, M::PERSISTENT);
        customer->addProperty("level", M::tUShort, M::PERSISTENT);
        customer->addProperty("points", M::tULong, M::PERSISTENT);
        customer->addProperty("account", M::tRef, M::PERSISTENT, "shop::Account");
        customer->addProperty("referrer", M::tRef, M::PERSISTENT, "shop::Customer");
        customer->addProperty("note", M::tString, M::TRANSIENT);
        customer->addProperty("score", M::tFloat, M::PERSISTENT);
        customer->addProperty("ratio", M::tDouble, M::PERSISTENT);
        customer->addProperty("grade", M::tChar, M::PERSISTENT);
        customer->addProperty("flags", M::tOctet, M::PERSISTENT);
        customer->addProperty("photo", M::tBinary, M::PERSISTENT);
        customer->addMethod("touch", nullptr);
        domain = registry->searchDomain("shop");

        ASSERT_TRUE(storage.create("shop", (dir.path() + "/").c_str(), domain, 0, 0, 0, 0));
        for (const char *segment : {"System", "Account", "Customer"})
            storage.addRef(dir.file(segment).c_str(), 10000, 10000);
        storage.addData(dir.file("System").c_str(), 5120, 5120);

        storeAccount(100, "North", 0);
        storeAccount(-20, "South", 1);
        storeCustomer({1, "Ivor", 31, true, -5, 65535, 4000000000u}, 100, 0, -1);
        storeCustomer({2, "Ivy", 25, false, 3, 7, 10}, 100, 1, 0);
        storeCustomer({3, "Bob", 40, true, 0, 0, 0}, 0, 0, 1);
        storeCustomer({3, "Anna", 30, false, -1, 1, 2147483648u}, 100, 0, 3);
        storeCustomer({5, "Zed", 61, true, 0, 0, 0}, 0, 0, -1);
        storeCustomer({6, "Eve", 22, true, 32767, 0, 0}, 100, 42, -1);
        storage.delRecord(refOf(account), 1);
        storage.delRecord(refOf(customer), 4);
    }

    void TearDown() override {
        storage.close();
        oSingleton<oInterfaceManager>::shutdown();
    }

    struct Fields {
        d_Long code;
        const char *name;
        d_Long age;
        d_Boolean active;
        d_Short rank;
        d_UShort level;
        d_ULong points;
    };

    static unsigned long refOf(const oClass *cls) { return oInterfaceManager::getRefId(cls->getId()); }

    unsigned long store(d_Object &object, oClass *cls) {
        object.setInterface(cls);
        d_Binary record;
        EXPECT_TRUE(object.toStream(record, nullptr));
        unsigned long number;
        storage.addRecord(refOf(cls), number, record);
        return number;
    }

    unsigned long storeRaw(const std::string &bytes) {
        d_Binary record(bytes.data(), bytes.size());
        unsigned long number;
        storage.addRecord(refOf(customer), number, record);
        return number;
    }

    void storeAccount(d_Long balance, const char *bank, long holder) {
        ShopAccount a;
        a.balance = balance;
        a.bank = bank;
        a.holder.setOid(1, DATABASE_ID, customer->getId(), static_cast<unsigned long>(holder));
        store(a, account);
    }

    // A class id of 0 leaves the reference null, as does a negative record.
    void storeCustomer(const Fields &f, unsigned short accountClass, unsigned long accountRecord, long referrer) {
        ShopCustomer c;
        c.code = f.code;
        c.name = f.name;
        c.age = f.age;
        c.active = f.active;
        c.rank = f.rank;
        c.level = f.level;
        c.points = f.points;
        c.note = "never stored";
        c.score = 1.5f;
        if (accountClass != 0) c.account.setOid(1, DATABASE_ID, accountClass, accountRecord);
        if (referrer >= 0) c.referrer.setOid(1, DATABASE_ID, customer->getId(), static_cast<unsigned long>(referrer));
        store(c, customer);
    }

    oSQLLanguage::Target target(const oClass *cls = nullptr) {
        return {&storage, domain, DATABASE_ID, (cls == nullptr ? customer : cls)->getId()};
    }

    // The record numbers of the matches, in the order they were reported,
    // each checked to name an object of the scanned class in this database.
    std::string select(const char *predicate, const oClass *cls = nullptr) {
        std::string numbers;
        oSQLLanguage::Target scan = target(cls);
        oSQLLanguage::executeQuery(scan, predicate, [&](const d_Ref_Any &found) {
            const oObjectId &oid = found.get_oid();
            EXPECT_EQ(oid.valid, 1);
            EXPECT_EQ(oid.database, DATABASE_ID);
            EXPECT_EQ(oid.classId, scan.classId);
            if (!numbers.empty()) numbers += ' ';
            numbers += std::to_string(oid.record);
            return true;
        });
        return numbers;
    }

    oClass *persistent(const char *className) {
        oClass *cls = new oClass(className);
        cls->makePersistent();
        registry->registerInterface("shop", cls);
        return cls;
    }

    TempDir dir;
    oStorage storage;
    oInterfaceManager *registry = nullptr;
    oDomain *domain = nullptr;
    oClass *account = nullptr;
    oClass *customer = nullptr;
};

// An item as text: an operator by its symbol, a member path by its member
// names joined by '.', a string literal quoted, a number literal (64-bit) as
// it is, a value of a member type with that type's name in front.
inline std::string describe(const oQItem *item) {
    if (item == nullptr) return "null";
    if (item->isOperator()) return static_cast<const oQOperator *>(item)->getText();
    const oQValue *value = static_cast<const oQValue *>(item);
    if (value->isBound()) {
        std::string path = value->getMember()->getName().c_str();
        if (value->getValueType() == oQValue::vRef) {
            const oQValue *next = static_cast<const oQValueRef *>(value)->getPathNext();
            if (next != nullptr) path += "." + describe(next);
        }
        return path;
    }
    std::int64_t number;
    switch (value->getValueType()) {
        case oQValue::vShort: value->getInteger(number); return "short " + std::to_string(number);
        case oQValue::vUShort: value->getInteger(number); return "ushort " + std::to_string(number);
        case oQValue::vLong: value->getInteger(number); return "long " + std::to_string(number);
        case oQValue::vLongLong: value->getInteger(number); return std::to_string(number);
        case oQValue::vULong: value->getInteger(number); return "ulong " + std::to_string(number);
        case oQValue::vBoolean: return static_cast<const oQValueBoolean *>(value)->getValue() ? "true" : "false";
        case oQValue::vString:
            return std::string("'") + static_cast<const oQValueString *>(value)->getValue().c_str() + "'";
        default: return "value";
    }
}

inline std::string describe(const oArray<oQItem *> &items) {
    std::string text;
    for (unsigned long i = 0; i < items.getCount(); ++i) text += (i == 0 ? "" : " ") + describe(items[i]);
    return text;
}

#endif
