// The index must answer exactly as a walk of the list in its order does, for
// every list that appends, rewrites and removes can make, including holes that
// share a position, as a damaged list can hold.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/oHoleIndex.h"

namespace {
// Model entry kept beside the index. Positions stay below 400 and sizes below 60, so the uint32
// casts made when feeding the index lose nothing.
struct Hole {
    unsigned long long position, size;
};

const unsigned long NONE = oHoleIndex::NONE;

// Returns the lowest slot whose size is at least need. For sizes {5, 10, 10} and need 8 it returns
// 1, so the index must prefer the earliest slot among ties.
unsigned long walkFirstFit(const std::vector<Hole> &list, unsigned long long need) {
    for (unsigned long i = 0; i < list.size(); ++i) {
        if (list[i].size >= need) return i;
    }
    return NONE;
}

// Returns the slot with the greatest position not above pos. The strict ">" keeps the earliest
// slot among equal positions: for positions {30, 10, 30} and pos 35 it returns 0, not 2.
unsigned long walkAtOrBefore(const std::vector<Hole> &list, unsigned long long pos) {
    unsigned long found = NONE;
    for (unsigned long i = 0; i < list.size(); ++i) {
        if (list[i].position <= pos && (found == NONE || list[i].position > list[found].position)) found = i;
    }
    return found;
}

// Returns the smallest position strictly between pos and limit. Ties again go to the earliest
// slot, and the result is NONE when limit is not above pos.
unsigned long walkAfter(const std::vector<Hole> &list, unsigned long long pos, unsigned long long limit) {
    unsigned long found = NONE;
    for (unsigned long i = 0; i < list.size(); ++i) {
        if (list[i].position > pos && list[i].position < limit &&
            (found == NONE || list[i].position < list[found].position)) {
            found = i;
        }
    }
    return found;
}

// True when some slot other than ex1 and ex2 starts in [from, to). An exclusion of NONE matches no
// slot.
bool walkStartsIn(const std::vector<Hole> &list, unsigned long long from, unsigned long long to, unsigned long ex1,
                  unsigned long ex2) {
    for (unsigned long i = 0; i < list.size(); ++i) {
        if (i != ex1 && i != ex2 && list[i].position >= from && list[i].position < to) return true;
    }
    return false;
}
}  // namespace

TEST(HoleIndex, AnswersAsAWalkOfTheListInItsOrder) {
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        oHoleIndex index;
        std::vector<Hole> list;
        // Few distinct positions, so that equal positions and equal sizes occur.
        auto anyPosition = [&] { return static_cast<unsigned long long>(random() % 400); };
        // Picks 0–3 append, 4–6 update and 7–9 remove. An empty list always appends, since update
        // and remove need an existing slot.
        for (int step = 0; step < 4000; ++step) {
            unsigned pick = random() % 10;
            if (pick < 4 || list.empty()) {
                Hole hole{anyPosition(), random() % 60};
                index.append(static_cast<std::uint32_t>(hole.position), static_cast<std::uint32_t>(hole.size));
                list.push_back(hole);
            } else if (pick < 7) {
                unsigned long at = random() % list.size();
                Hole hole{anyPosition(), random() % 60};
                index.update(at, static_cast<std::uint32_t>(hole.position), static_cast<std::uint32_t>(hole.size));
                list[at] = hole;
            } else {
                unsigned long at = random() % list.size();
                index.remove(at);
                // Erasing shifts every later slot down by one, so the index must renumber its
                // entries the same way.
                list.erase(list.begin() + static_cast<long>(at));
            }
            std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            // ASSERT ends the seed at the first divergence, since every later state would build on
            // the wrong one.
            ASSERT_EQ(index.count(), list.size()) << where;
            for (int query = 0; query < 8; ++query) {
                // need reaches 69, above any size, so the no-fit case occurs. limit can fall at or
                // below pos, which gives empty ranges.
                unsigned long long need = random() % 70, pos = anyPosition(), limit = anyPosition() + 50;
                unsigned long ex1 = list.empty() ? NONE : random() % list.size();
                unsigned long ex2 = random() % 2 == 0 || list.empty() ? NONE : random() % list.size();
                ASSERT_EQ(index.firstFit(need), walkFirstFit(list, need)) << where << " need " << need;
                ASSERT_EQ(index.atOrBefore(pos), walkAtOrBefore(list, pos)) << where << " pos " << pos;
                ASSERT_EQ(index.after(pos, limit), walkAfter(list, pos, limit)) << where << " pos " << pos;
                ASSERT_EQ(index.startsIn(pos, limit, ex1, ex2), walkStartsIn(list, pos, limit, ex1, ex2))
                    << where << " range " << pos << ".." << limit;
            }
        }
        // After clear every query must answer as for an empty list.
        index.clear();
        EXPECT_EQ(index.count(), 0u);
        EXPECT_EQ(index.firstFit(0), NONE);
        EXPECT_EQ(index.atOrBefore(1000), NONE);
    }
}
