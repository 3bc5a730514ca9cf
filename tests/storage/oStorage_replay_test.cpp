// A long seeded run of record operations whose final files are compared with
// checksums recorded once. Any change in how the storage grows, shrinks, picks
// holes, closes up or merges shows up here as different bytes, on either build.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "storage/oStorage.h"

namespace {
// `ref` is passed as both size arguments of each addRef, and `data` as both size arguments of
// addData.
struct Steps {
    unsigned long ref, data;
};

struct Checksums {
    std::uint32_t erd0, erg0, erd1, erg1, edd, edh;
};

class ReplayRun {
public:
    // The seed fixes the whole sequence of operations and bytes, so the same seed must rebuild the
    // same files.
    ReplayRun(unsigned seed, const Steps &steps) : random(seed), steps(steps) { open(true); }

    void run(int operations) {
        for (int i = 0; i < operations; ++i) {
            // The first half mostly adds, the second mostly deletes, so the
            // files both grow and shrink over the run.
            bool growing = i < operations / 2;
            unsigned pick = random() % 100;
            // A ref is drawn on every step, even for sync and reopen. Changing the order of draws
            // would change every later choice and every checksum.
            unsigned long ref = random() % 2;
            // Growing half, out of 100: 40 add, 12 same-size replace, 14 resizing replace and 28
            // delete. Shrinking half: 18, 12, 16 and 48. The last 6 are split 2 each among
            // reserve-and-settle, sync and reopen in both halves.
            if (pick < (growing ? 40u : 18u)) {
                add(ref);
            } else if (pick < (growing ? 52u : 30u)) {
                replace(ref, true);
            } else if (pick < (growing ? 66u : 46u)) {
                replace(ref, false);
            } else if (pick < 94) {
                remove(ref);
            } else if (pick < 96) {
                reserveAndSettle(ref);
            } else if (pick < 98) {
                sync();
            } else {
                open(false);
            }
            unsigned long holes;
            // The one data segment serves both refs, so it alone is checked for holes.
            storage->getData(0)->getHoles(holes);
            if (holes > mostHoles) mostHoles = holes;
        }
    }

    // Every live record reads back as written.
    void expectRecordsIntact() {
        for (unsigned long ref = 0; ref < 2; ++ref) {
            for (std::size_t i = 0; i < live[ref].size(); ++i) {
                d_Binary data;
                bool found = storage->getRecord(ref, live[ref][i], data);
                // Empty records read as absent, so a record is expected to be found only when its
                // bytes are non-empty.
                ASSERT_EQ(found, !bytes[ref][i].empty()) << "ref " << ref << " number " << live[ref][i];
                ASSERT_EQ(std::string(data.data(), data.getLength()), bytes[ref][i])
                    << "ref " << ref << " number " << live[ref][i];
            }
        }
    }

    // The test calls this before reading the files back.
    void close() { storage.reset(); }

    unsigned long mostHoles = 0;

    // Ref 0 uses the "System" files and ref 1 the "Class" files. The data segment shares the
    // "System" base.
    std::string base(unsigned long ref) const { return dir.file(ref == 0 ? "System" : "Class"); }

private:
    std::string randomBytes() {
        unsigned kind = random() % 100;
        unsigned long len = kind < 70 ? random() % 200 : kind < 95 ? 200 + random() % 1300 : 3000 + random() % 3000;
        std::string made(len, '\0');
        for (char &c : made) c = static_cast<char>(random());
        return made;
    }

    // Callers check first that the list is non-empty.
    std::size_t anyLive(unsigned long ref) { return random() % live[ref].size(); }

    void add(unsigned long ref) {
        std::string made = randomBytes();
        d_Binary data(made.data(), made.size());
        unsigned long number;
        storage->addRecord(ref, number, data);
        live[ref].push_back(number);
        bytes[ref].push_back(made);
    }

    void replace(unsigned long ref, bool sameSize) {
        // An empty ref falls back to an add before anything is drawn for the replace.
        if (live[ref].empty()) return add(ref);
        std::size_t i = anyLive(ref);
        std::string made = randomBytes();
        if (sameSize) made.resize(bytes[ref][i].size(), 's');
        d_Binary data(made.data(), made.size());
        storage->setRecord(ref, live[ref][i], data);
        bytes[ref][i] = made;
    }

    void remove(unsigned long ref) {
        if (live[ref].empty()) return add(ref);
        std::size_t i = anyLive(ref);
        storage->delRecord(ref, live[ref][i]);
        // The last entry is moved into the freed slot, which keeps `live` and `bytes` aligned by
        // index. This reorders which record later index picks reach, so it is part of what gets
        // replayed.
        live[ref][i] = live[ref].back();
        live[ref].pop_back();
        bytes[ref][i] = bytes[ref].back();
        bytes[ref].pop_back();
    }

    // A reserved number is either confirmed with a record or given back.
    void reserveAndSettle(unsigned long ref) {
        unsigned long number;
        storage->reservePos(ref, number);
        // The reservation is given back or confirmed with equal chance. A given-back number is not
        // tracked, since the storage reuses it.
        if (random() % 2 == 0) {
            storage->abortPos(ref, number);
            return;
        }
        std::string made = randomBytes();
        d_Binary data(made.data(), made.size());
        storage->confirmPos(ref, number, data);
        live[ref].push_back(number);
        bytes[ref].push_back(made);
    }

    void sync() {
        // This syncs both ref segments and the data segment in the middle of the run.
        storage->getRef(0)->sync();
        storage->getRef(1)->sync();
        storage->getData(0)->sync();
    }

    void open(bool create) {
        // reset destroys the old storage before the files are opened again.
        storage.reset(new oStorage());
        storage->open("replay", nullptr);
        for (unsigned long ref = 0; ref < 2; ++ref) {
            if (create) {
                storage->addRef(base(ref).c_str(), steps.ref, steps.ref);
            } else {
                storage->openRef(base(ref).c_str());
            }
        }
        if (create) {
            storage->addData(base(0).c_str(), steps.data, steps.data);
        } else {
            storage->openData(base(0).c_str());
        }
    }

    TempDir dir;
    std::mt19937 random;
    Steps steps;
    std::unique_ptr<oStorage> storage;
    // Live numbers and their bytes, per ref, kept parallel by index.
    std::vector<unsigned long> live[2];
    std::vector<std::string> bytes[2];
};
}  // namespace

TEST(StorageReplay, LongRunsWriteTheRecordedFiles) {
    struct Case {
        unsigned seed;
        Steps steps;
        Checksums expected;
    } cases[] = {
        // Small steps: the files are resized all the time.
        {11, {40, 40}, {3482924782u, 2714149837u, 1036611003u, 2647574922u, 1225883225u, 569707515u}},
        // The steps a database is created with.
        {12, {10000, 5120}, {675459320u, 2401906251u, 590947380u, 2339651871u, 1904779392u, 525792655u}},
    };
    for (const Case &test : cases) {
        ReplayRun run(test.seed, test.steps);
        try {
            // Each case runs 20000 operations: the first 10000 mostly grow the files and the rest
            // mostly shrink them.
            run.run(20000);
        } catch (d_Error *error) {
            std::string text = error->what();
            delete error;
            FAIL() << "seed " << test.seed << ": " << text;
        }
        run.expectRecordsIntact();
        EXPECT_GT(run.mostHoles, 50u) << "seed " << test.seed << " kept few holes: the run tests too little";
        // The storage is closed before the files are read back for their checksums.
        run.close();
        struct File {
            std::string path;
            std::uint32_t checksum;
        } files[] = {{run.base(0) + ".erd", test.expected.erd0}, {run.base(0) + ".erg", test.expected.erg0},
                     {run.base(1) + ".erd", test.expected.erd1}, {run.base(1) + ".erg", test.expected.erg1},
                     {run.base(0) + ".edd", test.expected.edd},  {run.base(0) + ".edh", test.expected.edh}};
        for (const File &file : files) {
            std::vector<unsigned char> content = readFile(file.path);
            // Each file's whole content is hashed, so a change of any single byte shows as a
            // mismatch.
            EXPECT_EQ(fnv1a(content), file.checksum)
                << "seed " << test.seed << " " << file.path << " of " << content.size() << " bytes";
        }
    }
}
