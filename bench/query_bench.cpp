// Queries and the work around them on the business classes:
//   - predicate scans over 10^6 customers (an equality on the code, a LIKE
//     prefix on the name), counting the matches without building objects;
//   - creating 10^5 and 10^6 customers in one transaction, as the single-thread
//     writer sample does (per customer: new, a reference, five members set);
//   - selecting 10^4 customers through an extent and loading each one, as the
//     query sample does, from a database of 10^4 customers (every one selected)
//     and from one of 10^6 (the first 10^4 codes);
//   - the first customer of an extent of 10^6, through select("") and
//     through a cursor.
// Databases are created with the schema compiler's default segment sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "BusinessClasses.h"
#include "TempDir.h"
#include "query/oSQLLanguage.h"

namespace {

const unsigned long DATA_START = 5104;
const unsigned long DATA_STEP = 5120;
const unsigned long REF_START = 1008;
const unsigned long REF_STEP = 1024;

// A business database in a directory of its own, opened on `db`. Each has a
// name of its own: the class domain of an open database is named after it.
class BusinessDatabase {
public:
    BusinessDatabase() {
        static unsigned long made = 0;
        std::string name = "business" + std::to_string(++made);
        path = dir.file(name);
        describeBusiness(name.c_str());
        d_Project project;
        d_Database creator;
        creator.create(project, path.c_str(), DATA_START, DATA_STEP, REF_START, REF_STEP);
        creator.close();
        db.open(path.c_str());
    }
    ~BusinessDatabase() { db.close(); }

    // The writer sample's loop, codes 0 to count - 1, in the current transaction.
    void createCustomers(unsigned long count) { ::createCustomers(db, 0, count); }

    void fill(unsigned long count) {
        d_Transaction tx;
        tx.begin();
        createCustomers(count);
        tx.commit();
    }

    unsigned short customerClass() { return d_Extent<Customer>(&db, true).getExtentClass()->getId(); }

    d_Database db;

private:
    TempDir dir;
    std::string path;
};

// One filled database per size, kept until the benchmarks end.
std::map<unsigned long, std::unique_ptr<BusinessDatabase> > databases;

BusinessDatabase &filled(unsigned long count) {
    std::unique_ptr<BusinessDatabase> &entry = databases[count];
    if (entry == nullptr) {
        entry.reset(new BusinessDatabase());
        entry->fill(count);
    }
    return *entry;
}

void BM_ScanCodeEquals(benchmark::State &state) {
    unsigned long count = static_cast<unsigned long>(state.range(0));
    BusinessDatabase &business = filled(count);
    unsigned short customer = business.customerClass();
    unsigned long k = 0;
    for (auto _ : state) {
        std::string predicate = "Customer.code = " + std::to_string(k++ * 7919 % count);
        unsigned long matches = oSQLLanguage::countObjects(&business.db, customer, predicate.c_str());
        if (matches != 1) state.SkipWithError("the code did not match exactly once");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

void BM_ScanNameLikePrefix(benchmark::State &state) {
    unsigned long count = static_cast<unsigned long>(state.range(0));
    BusinessDatabase &business = filled(count);
    unsigned short customer = business.customerClass();
    for (auto _ : state) {
        unsigned long matches = oSQLLanguage::countObjects(&business.db, customer, "Customer.name LIKE 'Iv%'");
        if (matches != count) state.SkipWithError("the prefix did not match every customer");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

void BM_CreateInOneTransaction(benchmark::State &state) {
    unsigned long count = static_cast<unsigned long>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<BusinessDatabase> business(new BusinessDatabase());
        state.ResumeTiming();
        business->fill(count);
        state.PauseTiming();
        business.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

// Selects the customers whose code is below `selected` and loads each.
void BM_ExtentSelectAndLoad(benchmark::State &state) {
    unsigned long count = static_cast<unsigned long>(state.range(0));
    unsigned long selected = static_cast<unsigned long>(state.range(1));
    BusinessDatabase &business = filled(count);
    std::string predicate = selected == count ? "" : "Customer.code < " + std::to_string(selected);
    for (auto _ : state) {
        d_Transaction tx;
        tx.begin();
        d_Extent<Customer> extent(&business.db, true);
        d_Iterator<d_Ref<Customer> > it = extent.select(predicate.c_str());
        unsigned long loaded = 0;
        unsigned long sum = 0;
        for (d_Ref<Customer> customer; it.next(customer); ++loaded) {
            sum += customer->code + customer->age + customer->name.length() + customer->surname.length() +
                   customer->notes.length();
        }
        tx.commit();
        benchmark::DoNotOptimize(sum);
        if (loaded != selected) state.SkipWithError("not every customer was selected");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * selected));
}

// The first customer of the whole extent, loaded: through select(""), which
// collects every reference first (argument 0), and through a cursor (1).
void BM_FirstOfTheExtent(benchmark::State &state) {
    unsigned long count = static_cast<unsigned long>(state.range(0));
    bool cursor = state.range(1) != 0;
    BusinessDatabase &business = filled(count);
    for (auto _ : state) {
        d_Transaction tx;
        tx.begin();
        d_Extent<Customer> extent(&business.db, true);
        d_Ref<Customer> first;
        if (cursor) {
            d_Extent<Customer>::Cursor walk = extent.cursor("");
            walk.next(first);
        } else {
            extent.select("").next(first);
        }
        benchmark::DoNotOptimize(first->code);
        tx.commit();
    }
}

}  // namespace

BENCHMARK(BM_FirstOfTheExtent)->Args({1000000, 0})->Args({1000000, 1})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScanCodeEquals)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ScanNameLikePrefix)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CreateInOneTransaction)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExtentSelectAndLoad)
    ->Args({10000, 10000})
    ->Args({1000000, 10000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char **argv) {
    oTalvor environment;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    databases.clear();
    return 0;
}
