// The object runtime on 10^5 small objects: committing them as new objects in
// one transaction, and loading them by reference in a new transaction with a
// cold cache (every image read from storage) and a warm one (every image
// already cached as an available entry), then committing them unchanged,
// with the change check (objects changed without mark_modified()) off and on.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/oSingleton.h"
#include "objects/d_Transaction.h"
#include "objects/oCacheManager.h"
#include "objects/oObjectManager.h"
#include "objects/oSessionManager.h"
#include "schema/oClass.h"
#include "schema/oInterfaceManager.h"
#include "storage/oStorage.h"
#include "tkite.h"

namespace {
// Objects created per database and loaded per pass; loadAll narrows each index to std::uint32_t,
// so the count must stay within that range.
const unsigned long OBJECTS = 100000;

// Persistent class registered as "Small"; value stores the object's creation index, so one load
// pass sums 0 + 1 + ... + 99999.
struct Small : d_Object {
    d_Long value = 0;
};

// The managers, and one database with the class Small (id 100).
class BenchDatabase {
public:
    // The four managers start before the class is registered and the storage is opened, because
    // both are reached through getInstance(); the destructor shuts them down in the reverse order.
    BenchDatabase() {
        oSingleton<oInterfaceManager>::start();
        oSingleton<oCacheManager>::start();
        oSingleton<oObjectManager>::start();
        oSingleton<oSessionManager>::start();
        char pattern[] = "/tmp/talvor-objects-bench-XXXXXX";
        // mkdtemp fills in the X's of the local buffer, and the result is copied into dir before
        // pattern goes out of scope.
        dir = mkdtemp(pattern);
        oInterfaceManager *registry = oInterfaceManager::getInstance();
        oClass *small = new oClass("Small");
        small->makePersistent();
        small->addProperty("value", oMember::tLong, oMember::PERSISTENT);
        registry->registerInterface("bench", small);
        // The unique_ptr frees the storage if open, addRef or addData throws; release() gives up
        // its ownership only when the storage is handed to addStorage.
        std::unique_ptr<oStorage> storage(new oStorage());
        storage->open((dir + "/bench").c_str(), registry->searchDomain("bench"));
        storage->addRef((dir + "/System").c_str(), 1 << 20, 1 << 20);
        storage->addRef((dir + "/Small").c_str(), 1 << 20, 1 << 20);
        storage->addData((dir + "/data").c_str(), 1 << 20, 1 << 20);
        oObjectManager::getInstance()->addHandle(handle(), storage.get());
        oObjectManager::getInstance()->addStorage(storage.release());
    }
    ~BenchDatabase() {
        oSingleton<oSessionManager>::shutdown();
        oSingleton<oObjectManager>::shutdown();
        oSingleton<oCacheManager>::shutdown();
        oSingleton<oInterfaceManager>::shutdown();
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // The database handle is the address of token, cast, so it is distinct for each instance; this
    // code never dereferences it.
    d_Database *handle() { return reinterpret_cast<d_Database *>(&token); }

    // Begins the caller's transaction and leaves it open, so all OBJECTS new objects belong to
    // that one transaction and the caller decides when to commit.
    void createAll(d_Transaction &tx) {
        tx.begin();
        for (unsigned long i = 0; i < OBJECTS; ++i) {
            Small *small = new (handle(), "Small") Small;
            small->value = static_cast<d_Long>(i);
        }
    }

    long loadAll() {
        d_Transaction tx;
        tx.begin();
        long sum = 0;
        for (unsigned long i = 0; i < OBJECTS; ++i) {
            // 100 is the class id of Small, and i is the object's number; the id names the object
            // without a query.
            d_Ref<Small> ref(oObjectId{1, 0, 100, static_cast<std::uint32_t>(i)});
            sum += ref->value;
        }
        // Commits objects that were only read; with the change check on, this commit also looks
        // for changes made without mark_modified().
        tx.commit();
        return sum;
    }

private:
    std::string dir;
    char token = 0;
};

void BM_CommitNewObjects(benchmark::State &state) {
    for (auto _ : state) {
        // Only the commit is timed: building the database, creating the objects and tearing
        // everything down happen while timing is paused.
        state.PauseTiming();
        std::unique_ptr<BenchDatabase> db(new BenchDatabase());
        std::unique_ptr<d_Transaction> tx(new d_Transaction());
        db->createAll(*tx);
        state.ResumeTiming();
        tx->commit();
        state.PauseTiming();
        tx.reset();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * OBJECTS));
}

void BM_LoadByReference(benchmark::State &state) {
    bool warm = state.range(0) != 0;
    bool checked = state.range(1) != 0;
    bool wasChecked = d_Transaction::getChangeCheck();
    d_Transaction::setChangeCheck(checked);
    BenchDatabase db;
    d_Transaction tx;
    db.createAll(tx);
    tx.commit();
    // A size of 0 keeps no images, so every load reads storage; 2 * 100000 leaves room for every
    // image.
    oCacheManager::getInstance()->setSize(warm ? 2 * OBJECTS : 0);
    db.loadAll();  // a warm cache now keeps every image
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.loadAll());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * OBJECTS));
    state.SetLabel(std::string(warm ? "warm cache" : "cold cache") + (checked ? ", check on" : ", check off"));
    // Restores the previous flag so that later benchmarks are unaffected.
    d_Transaction::setChangeCheck(wasChecked);
}
}  // namespace

BENCHMARK(BM_CommitNewObjects)->Unit(benchmark::kMillisecond)->Iterations(3);
// The arguments are {warm, checked}, covering all four combinations.
BENCHMARK(BM_LoadByReference)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
