#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "core/oObjectId.h"

namespace {
int byteOrder(const oObjectId &a, const oObjectId &b) {
    int bytes = std::memcmp(&a, &b, sizeof a);
    return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}
}  // namespace

// The cache's maps and the order a transaction's end releases its entries in
// follow the bytes of the identifiers as they lie in memory (the low byte of
// a class id or record number before its high byte). Every pair of a set of
// identifiers whose fields differ in their low, high and middle bytes must
// compare as their bytes do.
TEST(ObjectId, OrdersAsItsBytes) {
    const std::vector<oObjectId> ids = {
        {0, 0, 0, 0},          {1, 0, 0, 0},         {255, 0, 0, 0},
        {1, 1, 0, 0},          {1, 255, 0, 0},       {1, 0, 1, 0},
        {1, 0, 0x100, 0},      {1, 0, 0x1FF, 0},     {1, 0, 0xFFFF, 0},
        {1, 2, 7, 1},          {1, 2, 7, 0x100},     {1, 2, 7, 0x101},
        {1, 2, 7, 0x10000},    {1, 2, 7, 0x1000000}, {1, 2, 7, 0xFFFFFFFF},
        {1, 2, 7, 0x80000000}, {1, 2, 0x8000, 0x7F}, {0, 255, 0xFFFF, 0xFFFFFFFF},
    };
    for (const oObjectId &a : ids) {
        for (const oObjectId &b : ids) {
            SCOPED_TRACE(a.toString().c_str() + std::string(" against ") + b.toString().c_str());
            int expected = byteOrder(a, b);
            EXPECT_EQ(a < b, expected < 0);
            EXPECT_EQ(b<a, expected> 0);
            EXPECT_EQ(a == b, expected == 0);
        }
    }
}

// An ordered map keyed by identifiers visits them in byte order: record 256
// (bytes 00 01) comes before record 1 (bytes 01 00).
TEST(ObjectId, MapVisitsInByteOrder) {
    std::map<oObjectId, int> kept;
    kept[oObjectId{1, 0, 5, 1}] = 1;
    kept[oObjectId{1, 0, 5, 256}] = 256;
    kept[oObjectId{1, 0, 5, 2}] = 2;
    std::vector<int> visited;
    for (const auto &entry : kept) visited.push_back(entry.second);
    EXPECT_EQ(visited, (std::vector<int>{256, 1, 2}));
}
