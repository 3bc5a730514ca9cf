#include "objects/oClassBuilders.h"
#include "runtime_support.h"

// A three-level hierarchy, a class beside it and one that holds references
// to the base and the middle class, shaped as schemac writes them.
struct Stock : d_Object {
    d_String label;
    virtual std::string kind() const { return "Stock"; }
};

struct Product : Stock {
    d_Double price = 0;
    std::string kind() const override { return "Product"; }
};

struct PerishableProduct : Product {
    d_UShort days = 0;
    std::string kind() const override { return "PerishableProduct"; }
};

struct Warehouse : d_Object {
    d_String city;
};

struct Bin : d_Object {
    d_Long row = 0;
};

struct Slot : d_Object {
    d_Ref<Stock> stock;
    d_Ref<Product> product;
};

// Derived from Stock, but nothing in the program can build it.
struct Unbuilt : Stock {};

namespace {
// A class the program keeps to itself, as a program may declare its classes.
struct Hidden : d_Object {};

// What the file talvor_generate writes registers for every class it compiles.
const oClassBuilders::Of<Stock> buildsStock;
const oClassBuilders::Of<Product> buildsProduct;
const oClassBuilders::Of<PerishableProduct> buildsPerishable;
const oClassBuilders::Of<Warehouse> buildsWarehouse;

class InheritanceTest : public RuntimeTest {
protected:
    std::vector<std::string> classNames() const override {
        std::vector<std::string> names = RuntimeTest::classNames();
        for (const char *name : {"Stock", "Product", "PerishableProduct", "Warehouse", "Bin", "Slot", "Unbuilt"})
            names.push_back(name);
        return names;
    }

    void describe(const std::string &domain) override {
        RuntimeTest::describe(domain);
        using M = oMember;
        oInterfaceManager *registry = oInterfaceManager::getInstance();
        auto add = [&](const char *name, oClass *base, std::function<void(oClass *)> members) {
            oClass *cls = new oClass(name);
            if (base == nullptr) {
                cls->makePersistent();
            } else {
                cls->addBase(base);
            }
            members(cls);
            registry->registerInterface(domain.c_str(), cls);
            return cls;
        };
        oClass *stock = add("Stock", nullptr, [](oClass *c) { c->addProperty("label", M::tString, M::PERSISTENT); });
        oClass *product =
            add("Product", stock, [](oClass *c) { c->addProperty("price", M::tDouble, M::PERSISTENT); });
        add("PerishableProduct", product, [](oClass *c) { c->addProperty("days", M::tUShort, M::PERSISTENT); });
        add("Warehouse", nullptr, [](oClass *c) { c->addProperty("city", M::tString, M::PERSISTENT); });
        add("Bin", nullptr, [](oClass *c) { c->addProperty("row", M::tLong, M::PERSISTENT); });
        add("Slot", nullptr, [&](oClass *c) {
            c->addProperty("stock", M::tRef, M::PERSISTENT, d_String((domain + "::Stock").c_str()));
            c->addProperty("product", M::tRef, M::PERSISTENT, d_String((domain + "::Product").c_str()));
        });
        add("Unbuilt", stock, [](oClass *) {});
    }

    // Stores one object of each class of the hierarchy and a slot whose
    // references hold the perishable product; their identifiers.
    struct Stored {
        oObjectId stock, product, perishable, slot;
    };
    Stored storeHierarchy(d_Database *db) {
        d_Transaction tx;
        tx.begin();
        Stock *stock = new (db, "Stock") Stock;
        stock->label = "crate";
        Product *product = new (db, "Product") Product;
        product->label = "tea";
        product->price = 4.5;
        PerishableProduct *perishable = new (db, "PerishableProduct") PerishableProduct;
        perishable->label = "milk";
        perishable->price = 1.25;
        perishable->days = 7;
        Slot *slot = new (db, "Slot") Slot;
        slot->stock = perishable;
        slot->product = perishable;
        tx.checkpoint();
        Stored ids{stock->get_oid(), product->get_oid(), perishable->get_oid(), slot->get_oid()};
        tx.commit();
        return ids;
    }
};

// A reference to a base class reaches an object of any class derived from
// it, followed in a later transaction: the object is rebuilt as its stored
// class, with its own virtual functions and all its members, and handed out
// as the base.
TEST_F(InheritanceTest, AReferenceToABaseReachesADerivedObject) {
    d_Database *db = open("stores");
    Stored ids = storeHierarchy(db);
    struct Case {
        const char *how;
        std::function<Stock *(const Stored &)> follow;
        std::string kind, label;
    };
    const std::vector<Case> cases = {
        {"d_Ref<Stock> to a Stock", [](const Stored &s) { return d_Ref<Stock>(s.stock).ptr(); }, "Stock", "crate"},
        {"d_Ref<Stock> to a Product", [](const Stored &s) { return d_Ref<Stock>(s.product).ptr(); }, "Product",
         "tea"},
        {"d_Ref<Stock> to a PerishableProduct", [](const Stored &s) { return d_Ref<Stock>(s.perishable).ptr(); },
         "PerishableProduct", "milk"},
        {"d_Ref<Product> to a PerishableProduct",
         [](const Stored &s) { return static_cast<Stock *>(d_Ref<Product>(s.perishable).ptr()); },
         "PerishableProduct", "milk"},
        {"a stored reference to the base class", [](const Stored &s) { return d_Ref<Slot>(s.slot)->stock.ptr(); },
         "PerishableProduct", "milk"},
        {"a stored reference to the middle class",
         [](const Stored &s) { return static_cast<Stock *>(d_Ref<Slot>(s.slot)->product.operator->()); },
         "PerishableProduct", "milk"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        d_Transaction tx;
        tx.begin();
        Stock *found = c.follow(ids);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->kind(), c.kind);
        EXPECT_EQ(std::string(found->label.c_str()), c.label);
        EXPECT_EQ(found->getInterface()->getName(), c.kind.c_str());
        if (auto *perishable = dynamic_cast<PerishableProduct *>(found)) {
            EXPECT_EQ(perishable->price, 1.25);
            EXPECT_EQ(perishable->days, 7);
        }
        // One object per identifier in a transaction, whichever class the
        // reference names.
        EXPECT_EQ(tx.requestObject(found->get_oid()), static_cast<d_Object *>(found));
        tx.commit();
    }
}

// Followed through the base class first and then through its own class in
// the same transaction (or the other way round), the object is the same.
TEST_F(InheritanceTest, TheSameObjectWhicheverClassReachesItFirst) {
    d_Database *db = open("stores");
    Stored ids = storeHierarchy(db);
    d_Transaction tx;
    tx.begin();
    Stock *asBase = d_Ref<Stock>(ids.perishable).ptr();
    PerishableProduct *asItself = d_Ref<PerishableProduct>(ids.perishable).ptr();
    EXPECT_EQ(static_cast<Stock *>(asItself), asBase);
    Product *middle = d_Ref<Product>(ids.product).ptr();
    EXPECT_EQ(d_Ref<Stock>(ids.product).ptr(), static_cast<Stock *>(middle));
    tx.commit();
}

// A reference whose object is of a class that is not the target's nor
// derived from it fails with 1021 naming both classes: below 2105 naming the
// object when it is to be loaded, on its own when the transaction already
// holds it. A failed load leaves nothing held.
TEST_F(InheritanceTest, AReferenceToAnUnrelatedClassNamesBoth) {
    d_Database *db = open("stores");
    Stored ids = storeHierarchy(db);
    oObjectId warehouse;
    {
        d_Transaction tx;
        tx.begin();
        Warehouse *w = new (db, "Warehouse") Warehouse;
        w->city = "Oslo";
        tx.checkpoint();
        warehouse = w->get_oid();
        tx.commit();
    }
    struct Case {
        const char *how;
        oObjectId target;
        bool heldFirst;  // loaded under its own class in the transaction first
        std::function<void(d_Ref_Any &)> follow;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"d_Ref<Bin> to a Warehouse, loaded", warehouse, false, [](d_Ref_Any &r) { d_Ref<Bin>(r).ptr(); },
         "is a Warehouse, not a Bin."},
        {"d_Ref<Bin> to a Warehouse, held", warehouse, true, [](d_Ref_Any &r) { d_Ref<Bin>(r).ptr(); },
         "is a Warehouse, not a Bin."},
        {"d_Ref<Product> to a Stock, loaded", ids.stock, false, [](d_Ref_Any &r) { d_Ref<Product>(r).ptr(); },
         "is a Stock, not a Product."},
        {"d_Ref<PerishableProduct> to a Product, held", ids.product, true,
         [](d_Ref_Any &r) { (void)d_Ref<PerishableProduct>(r)->days; }, "is a Product, not a PerishableProduct."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        d_Transaction tx;
        tx.begin();
        if (c.heldFirst) {
            // Every persistent class derives from d_Object.
            ASSERT_NE(d_Ref<d_Object>(c.target).ptr(), nullptr);
        }
        d_Ref_Any ref(c.target);
        unsigned long held = tx.getObjectCount();
        Caught caught = catchError([&] { c.follow(ref); });
        std::vector<long> chain = {d_Error_TypeInvalid};
        if (!c.heldFirst) chain.insert(chain.begin(), d_Error_ObjectLoad);
        ASSERT_EQ(caught.kinds, chain);
        std::string oidText = std::string(" (oid=") + c.target.toString().c_str() + ")";
        EXPECT_NE(caught.texts[0].find(oidText), std::string::npos) << caught.texts[0];
        EXPECT_NE(caught.texts.back().find("the object " + c.text), std::string::npos) << caught.texts.back();
        EXPECT_EQ(tx.getObjectCount(), held);
        tx.commit();
    }
}

// An object of a derived class that the program has no compiled class to
// build as cannot be had: 2105 over 1021 saying so, and nothing is left held.
TEST_F(InheritanceTest, ADerivedClassTheProgramCannotBuildIsReported) {
    d_Database *db = open("stores");
    oObjectId unbuilt;
    {
        d_Transaction tx;
        tx.begin();
        Unbuilt *u = new (db, "Unbuilt") Unbuilt;
        tx.checkpoint();
        unbuilt = u->get_oid();
        tx.commit();
    }
    d_Transaction tx;
    tx.begin();
    unsigned long before = tx.getObjectCount();
    Caught caught = catchError([&] { d_Ref<Stock>(unbuilt).ptr(); });
    ASSERT_EQ(caught.kinds, (std::vector<long>{d_Error_ObjectLoad, d_Error_TypeInvalid}));
    EXPECT_NE(caught.texts[1].find("the program has no compiled class Unbuilt"), std::string::npos)
        << caught.texts[1];
    EXPECT_EQ(tx.getObjectCount(), before);
    tx.commit();
}

// A class is known by its own name, wherever it is declared; only a class
// that is no template instance is registered to be built: the instances of a
// template share one stored class (every collection block is an
// "oCollBlock"), and the first instance registered would build the others'
// objects with its own element type.
TEST(ClassBuilders, ClassesGoByTheirOwnNameAndTemplateInstancesAreNotRegistered) {
    struct Case {
        const char *encoded, *plain;
    };
    const std::vector<Case> cases = {
        {typeid(PerishableProduct).name(), "PerishableProduct"},
        {typeid(Hidden).name(), "Hidden"},
        {"N3app5StockE", "Stock"},
        {typeid(oCollBlock<d_Ref<Stock> >).name(), ""},
        {typeid(d_Varray<d_Ref<Stock> >).name(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_STREQ(oClassBuilders::plainNameOf(c.encoded).c_str(), c.plain);
    }
    EXPECT_STREQ(oClassBuilders::nameOf(typeid(oCollBlock<d_Ref<Stock> >).name()).c_str(), "oCollBlock");
    EXPECT_EQ(oClassBuilders::find("oCollBlock"), nullptr);
    EXPECT_NE(oClassBuilders::find("PerishableProduct"), nullptr);
}

}  // namespace
