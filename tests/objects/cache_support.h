#ifndef TALVOR_TESTS_CACHE_SUPPORT_H
#define TALVOR_TESTS_CACHE_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/d_Binary.h"
#include "core/d_Error.h"
#include "core/oSingleton.h"
#include "objects/oCacheItem.h"
#include "objects/oCacheManager.h"

// A fresh cache per test. The cache never looks inside a transaction, so
// distinct addresses stand in for transactions.
class CacheTest : public ::testing::Test {
protected:
    void SetUp() override { cache = oSingleton<oCacheManager>::start(); }
    void TearDown() override { oSingleton<oCacheManager>::shutdown(); }

    static d_Binary *image(const std::string &text) { return new d_Binary(text.data(), text.size()); }
    static std::string text(const oCacheItem *item) {
        if (item == nullptr || item->getImage() == nullptr) return "<none>";
        return std::string(item->getImage()->data(), item->getImage()->getLength());
    }
    static oObjectId id(std::uint32_t record, std::uint16_t classId = 100, std::uint8_t database = 0) {
        return oObjectId{1, database, classId, record};
    }
    const d_Transaction *tx(int n) const { return reinterpret_cast<const d_Transaction *>(&slots[n]); }

    // Kind of the error the operation raised, 0 for none; the text goes to *message.
    template <class Operation>
    static long kindOf(Operation operation, std::string *message = nullptr) {
        try {
            operation();
        } catch (d_Error *error) {
            long kind = error->get_kind();
            if (message != nullptr) *message = error->what();
            delete error;
            return kind;
        }
        return 0;
    }

    oCacheManager *cache = nullptr;
    char slots[4] = {};
};

#endif
