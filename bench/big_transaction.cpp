// big_transaction [counts...]: the cost of one large transaction as an
// application makes it, for each count of customers (default 10^4, 10^5 and
// 10^6). Each customer of the business sample buys one new product, kept in
// its `purchases` varray (a collection block and a reference per customer);
// all of them are created in one transaction and committed. A second
// transaction then selects every customer, follows its purchases and reads
// each product. The table gives the wall and processor time per customer of
// both, and the peak resident memory; each count runs in a process of its
// own, so that one size's memory does not hide the next one's. A cost per
// customer that grows with the count is work that grows faster than the
// transaction.
//
// The database is made by the schema compiler from the sample's ODL, with
// syncing off: the commit's disk waits are commit_bench's subject.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "SampleCustomer.h"
#include "business.h"

namespace {

struct Cost {
    double wall;
    double cpu;
};

Cost measure(const std::function<void()> &work) {
    auto wallStart = std::chrono::steady_clock::now();
    std::clock_t cpuStart = std::clock();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count(),
            static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC};
}

std::string makeDatabase() {
    char pattern[] = "/tmp/talvor-big-transaction-XXXXXX";
    std::string folder = mkdtemp(pattern);
    std::string command =
        "cd '" + folder + "' && '" TALVOR_SCHEMAC "' -ove -nso '" BUSINESS_ODL "' business > /dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "schemac failed: %s\n", command.c_str());
        std::exit(1);
    }
    return folder;
}

void create(d_Database &db, unsigned long count) {
    d_Transaction tx;
    tx.begin();
    for (unsigned long i = 0; i < count; ++i) {
        d_Ref<Product> product = new (&db, "Product") Product;
        product->description = "A pen";
        product->price = 1.5 + static_cast<double>(i % 100);
        d_Ref<Customer> customer = new (&db, "Customer") Customer;
        fillSampleCustomer(customer, i);
        customer->purchases.insert_element(product);
    }
    tx.commit();
}

// Reads every customer and the products it bought; returns a sum of what it
// read, so that nothing is left out as unused.
double readBack(d_Database &db, unsigned long count) {
    d_Transaction tx;
    tx.begin();
    double sum = 0;
    unsigned long customers = 0;
    d_Extent<Customer> extent(&db, true);
    d_Iterator<d_Ref<Customer> > it = extent.select("");
    for (d_Ref<Customer> customer; it.next(customer); ++customers) {
        sum += static_cast<double>(customer->code);
        d_Iterator<d_Ref<Product> > bought = customer->purchases.create_iterator();
        for (d_Ref<Product> product; bought.next(product);) sum += product->price;
    }
    tx.commit();
    if (customers != count) {
        std::fprintf(stderr, "read %lu customers, expected %lu\n", customers, count);
        std::exit(1);
    }
    return sum;
}

// One count in this process: prints "create-wall create-cpu read-wall
// read-cpu peak-kB" for the parent to read.
int runOne(unsigned long count) {
    std::string folder = makeDatabase();
    double sum = 0;
    Cost created{}, read{};
    try {
        oTalvor talvor;
        oTalvor::setSyncMode(oTalvor::SYNC_OFF);
        d_Database db;
        db.open((folder + "/business").c_str());
        created = measure([&] { create(db, count); });
        read = measure([&] { sum = readBack(db, count); });
        db.close();
    } catch (d_Error *error) {
        std::fprintf(stderr, "error %ld: %s\n", error->get_kind(), error->what());
        delete error;
        return 1;
    }
    std::system(("rm -rf '" + folder + "'").c_str());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%f %f %f %f %ld %g\n", created.wall, created.cpu, read.wall, read.cpu, usage.ru_maxrss, sum);
    return 0;
}

bool runChild(const char *self, unsigned long count, std::vector<double> &fields) {
    std::string command = std::string("'") + self + "' --one " + std::to_string(count);
    FILE *child = popen(command.c_str(), "r");
    if (child == nullptr) return false;
    fields.assign(6, 0);
    int read = std::fscanf(child, "%lf %lf %lf %lf %lf %lf", &fields[0], &fields[1], &fields[2], &fields[3],
                           &fields[4], &fields[5]);
    return pclose(child) == 0 && read == 6;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "--one") return runOne(std::strtoul(argv[2], nullptr, 10));
    std::vector<unsigned long> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::strtoul(argv[i], nullptr, 10));
    if (counts.empty()) counts = {10000, 100000, 1000000};
    std::printf(
        "| customers | create wall | create cpu | read wall | read cpu | create cpu / customer | read cpu / "
        "customer | peak RSS |\n|---|---|---|---|---|---|---|---|\n");
    for (unsigned long count : counts) {
        std::vector<double> f;
        if (!runChild(argv[0], count, f)) {
            std::printf("| %lu | failed |\n", count);
            return 1;
        }
        std::printf("| %lu | %.3f s | %.3f s | %.3f s | %.3f s | %.2f us | %.2f us | %.0f MB |\n", count, f[0], f[1],
                    f[2], f[3], f[1] / count * 1e6, f[3] / count * 1e6, f[4] / 1024);
        std::fflush(stdout);
    }
    return 0;
}
