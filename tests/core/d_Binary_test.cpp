#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "core/d_Binary.h"
#include "core/d_String.h"

namespace {

std::string contents(const d_Binary &b) { return std::string(b.data(), b.getLength()); }

TEST(Binary, ConstructionDecidesCapacityAndStep) {
    d_Binary sized(100, 10);
    EXPECT_EQ(sized.getLength(), 0u);
    EXPECT_EQ(sized.getCapacity(), 100u);
    EXPECT_EQ(sized.getStep(), 10u);

    d_Binary small("0123456789", 10);
    EXPECT_EQ(small.getCapacity(), 256u);
    EXPECT_EQ(small.getStep(), 64u);
    EXPECT_EQ(contents(small), "0123456789");

    std::string big(300, 'x');
    d_Binary large(big.data(), 300);
    EXPECT_EQ(large.getCapacity(), 300u);
    EXPECT_EQ(contents(large), big);

    d_Binary empty(0ul, 0ul);
    EXPECT_EQ(empty.getCapacity(), 0u);
}

// A copy made in one block with its bytes behaves as any buffer: it holds
// exactly the bytes, grows by its step (the bytes moving out of its block),
// takes assignments and inserts, and is released by delete (the sanitizer
// checks every block is freed once, by the allocator that made it).
TEST(Binary, ACopyInOneBlockBehavesAsAnyBuffer) {
    struct Case {
        const char *what;
        unsigned long length;
        std::function<void(d_Binary &)> change;
        std::string expected;
        unsigned long capacity;
    };
    const std::string ten = "0123456789";
    const Case cases[] = {
        {"kept as made", 10, [](d_Binary &) {}, ten, 10},
        {"written within", 10, [](d_Binary &b) { b.set("ab", 3, 2); }, "012ab56789", 10},
        {"grown past its block", 10, [](d_Binary &b) { b.set("xyz", 10, 3); }, ten + "xyz", 74},
        {"inserted into", 10, [](d_Binary &b) { b.insert("-", 5, 1); }, "01234-56789", 74},
        {"inserted from itself", 10, [](d_Binary &b) { b.insert(b.data() + 8, 0, 2); }, "89" + ten, 74},
        {"assigned a longer one", 10, [](d_Binary &b) { b = d_Binary("abcdefghijkl", 12); }, "abcdefghijkl", 12},
        {"assigned a shorter one", 10, [](d_Binary &b) { b = d_Binary("abc", 3); }, "abc", 10},
        {"cut and truncated", 10,
         [](d_Binary &b) {
             b.cut(0, 2);
             b.truncate(5);
         },
         "23456", 10},
        {"empty", 0, [](d_Binary &) {}, "", 0},
        {"empty, then written", 0, [](d_Binary &b) { b.set("q", 0, 1); }, "q", 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<d_Binary> b(d_Binary::createCopy(ten.data(), c.length));
        EXPECT_EQ(b->getLength(), c.length);
        EXPECT_EQ(b->getCapacity(), c.length);
        EXPECT_EQ(b->getStep(), +d_Binary::DEFAULT_STEP);
        c.change(*b);
        EXPECT_EQ(contents(*b), c.expected);
        EXPECT_EQ(b->getCapacity(), c.capacity);
        d_Binary copied(*b);
        EXPECT_EQ(contents(copied), c.expected);
    }
}

// Buffers constructed inside the member space of an object being built take
// from its owner only the room their bytes need, and more while the space
// lasts; they report the capacity and step any buffer of theirs reports. Once
// the space is cleared, one that needs more room within its capacity takes a
// block of its own of that capacity, and one that outgrows it grows by its
// step. Nothing taken is given to the heap (the sanitizer sees a free of it).
// Those outside the space, too large for it, or made after it is cleared take
// blocks of their own at once.
TEST(Binary, MembersOfAnObjectBeingBuiltTakeTheRoomTheyNeedFromItsOwner) {
    struct Pool {
        alignas(16) char bytes[1024];
        unsigned long used = 0;
        unsigned long takes = 0;
        bool has(const char *p) const { return p >= bytes && p < bytes + sizeof bytes; }
    } pool;
    auto take = [](void *owner, unsigned long size) -> void * {
        Pool &from = *static_cast<Pool *>(owner);
        void *taken = from.bytes + from.used;
        from.used += (size + 15) & ~15ul;
        ++from.takes;
        return taken;
    };
    alignas(16) unsigned char object[6 * sizeof(d_String)];
    auto slot = [&object](int i) { return object + i * sizeof(d_String); };
    const std::string text40(40, 'f');
    const std::string text100(100, 'h');
    d_Binary::MemberSpace space{object, object + sizeof object, take, &pool};
    d_Binary::setMemberSpace(&space);
    auto *name = ::new (slot(0)) d_String();
    auto *notes = ::new (slot(1)) d_String();
    auto *large = ::new (slot(2)) d_Binary(8192, 16);
    d_String outside;
    auto *copied = ::new (slot(3)) d_String(text100.c_str());
    auto *later = ::new (slot(4)) d_String();
    EXPECT_EQ(pool.takes, 4u);  // one each, the long text's at once
    *name = "Ivor";
    *notes = text40.c_str();  // more room, from the space
    EXPECT_EQ(pool.takes, 5u);
    d_Binary::setMemberSpace(nullptr);
    auto *after = ::new (slot(5)) d_String();
    std::string longer(70, 'y');
    *later = "a text of twenty-six bytes";  // its own block of the capacity

    struct Case {
        const char *what;
        const d_Binary *buffer;
        std::string text;
        bool fromOwner;
        unsigned long capacity;
    };
    const Case cases[] = {
        {"short text", name, "Ivor", true, d_String::DEFAULT_SIZE},
        {"text that took more room", notes, text40, true, d_String::DEFAULT_SIZE},
        {"too large for the space", large, "", false, 8192},
        {"outside the space", &outside, "", false, d_String::DEFAULT_SIZE},
        {"made from a long text", copied, text100, true, d_Binary::DEFAULT_SIZE},
        {"more room after the space", later, "a text of twenty-six bytes", false, d_String::DEFAULT_SIZE},
        {"made after the space was cleared", after, "", false, d_String::DEFAULT_SIZE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pool.has(c.buffer->data()), c.fromOwner);
        EXPECT_EQ(c.buffer->getCapacity(), c.capacity);
        if (c.buffer != large) {
            EXPECT_EQ(std::string(c.buffer->data()), c.text);
            EXPECT_EQ(c.buffer->getStep(), +d_String::DEFAULT_STEP);
        }
    }
    EXPECT_EQ(pool.takes, 5u);

    // Past the capacity: grown by the step, bytes and aliasing kept.
    *name += longer.c_str();
    EXPECT_FALSE(pool.has(name->data()));
    EXPECT_EQ(name->getCapacity(), d_String::DEFAULT_SIZE + d_String::DEFAULT_STEP);
    EXPECT_EQ(std::string(name->c_str()), "Ivor" + longer);
    notes->insert(notes->data() + 30, 2, 10);
    EXPECT_EQ(std::string(notes->c_str()), text40.substr(0, 2) + text40.substr(30, 10) + text40.substr(2));
    d_Binary assigned(0ul, 0ul);
    assigned = *copied;
    EXPECT_EQ(std::string(assigned.data()), text100);

    for (d_Binary *made :
         {static_cast<d_Binary *>(name), static_cast<d_Binary *>(notes), large, static_cast<d_Binary *>(copied),
          static_cast<d_Binary *>(later), static_cast<d_Binary *>(after)})
        made->~d_Binary();
}

TEST(Binary, GrowsLinearlyUntilStrictlyAboveTheRequiredSize) {
    struct Case {
        unsigned long required;
        unsigned long capacity;
    } cases[] = {{256, 256}, {257, 320}, {319, 320}, {320, 384}, {1000, 1024}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.required);
        d_Binary b(256, 64);
        ASSERT_TRUE(b.reserve(c.required));
        EXPECT_EQ(b.getCapacity(), c.capacity);
        EXPECT_EQ(b.getLength(), c.required);
    }
}

TEST(Binary, GetClipsToTheLength) {
    d_Binary b("abcdef", 6);
    char out[8] = "-------";
    EXPECT_TRUE(b.get(out, 4, 10));
    EXPECT_EQ(std::string(out, 3), "ef-");
    std::memset(out, '-', 7);
    EXPECT_TRUE(b.get(out, 6, 3));  // at the length: nothing copied
    EXPECT_EQ(out[0], '-');
    EXPECT_FALSE(b.get(out, 7, 1));  // beyond the length
    EXPECT_EQ(out[0], '-');
}

TEST(Binary, GetIntoBufferWritesAtStartAndKeepsLongerTail) {
    d_Binary source("abcdef", 6);
    d_Binary whole(4, 4);
    EXPECT_TRUE(source.get(whole, 0, 0));
    EXPECT_EQ(contents(whole), "abcdef");

    d_Binary target("0123456789", 10);
    EXPECT_TRUE(source.get(target, 2, 3));
    EXPECT_EQ(contents(target), "cde3456789");
    EXPECT_FALSE(source.get(target, 7, 0));
}

TEST(Binary, SetBeyondTheLengthExtendsIt) {
    d_Binary b("ab", 2);
    EXPECT_TRUE(b.set("xy", 5, 2));
    EXPECT_EQ(b.getLength(), 7u);
    EXPECT_EQ(std::string(b.data() + 5, 2), "xy");
    EXPECT_TRUE(b.set("Q", 0, 1));  // below the length: never shortens
    EXPECT_EQ(b.getLength(), 7u);
    EXPECT_EQ(b.data()[0], 'Q');
}

TEST(Binary, FixedBufferRefusesToPassItsCapacity) {
    d_Binary fixed(8, 0);
    ASSERT_TRUE(fixed.set("12345678", 0, 8));
    EXPECT_FALSE(fixed.set("9", 8, 1));
    EXPECT_FALSE(fixed.set("xy", 7, 2));
    EXPECT_FALSE(fixed.insert("z", 0, 1));
    EXPECT_FALSE(fixed.reserve(9));
    EXPECT_EQ(contents(fixed), "12345678");
    EXPECT_EQ(fixed.getCapacity(), 8u);

    d_Binary nothing(0ul, 0ul);
    EXPECT_FALSE(nothing.set("a", 0, 1));
    EXPECT_EQ(nothing.getLength(), 0u);
}

TEST(Binary, InsertOpensAGap) {
    d_Binary b("abcde", 5);
    EXPECT_TRUE(b.insert("XYZ", 0, 3));
    EXPECT_EQ(contents(b), "XYZabcde");
    d_Binary tail("12", 2);
    EXPECT_TRUE(b.insert(tail, 8));
    EXPECT_EQ(contents(b), "XYZabcde12");
    EXPECT_FALSE(b.insert("q", 11, 1));  // past the end: refused
    EXPECT_EQ(contents(b), "XYZabcde12");
}

TEST(Binary, InsertAndSetAcceptTheirOwnBytes) {
    // Grown across a reallocation, with the source inside the buffer itself.
    d_Binary b(4, 4);
    b.set("abcd", 0, 4);
    EXPECT_TRUE(b.insert(b.data() + 1, 2, 2));  // "bc" before "cd"
    EXPECT_EQ(contents(b), "abbccd");
    EXPECT_TRUE(b.insert(b.data() + 4, 1, 2));  // source after the gap
    EXPECT_EQ(contents(b), "acdbbccd");
    EXPECT_TRUE(b.set(b.data(), 8, 8));
    EXPECT_EQ(contents(b), "acdbbccdacdbbccd");
}

TEST(Binary, CutNeverReachesOutsideTheBuffer) {
    d_Binary b("abcdef", 6);
    b.cut(1, 2);
    EXPECT_EQ(contents(b), "adef");
    b.cut(2, 100);
    EXPECT_EQ(contents(b), "ad");
    b.cut(5, 1);
    EXPECT_EQ(contents(b), "ad");
    b.cut(0, static_cast<unsigned long>(-1));
    EXPECT_EQ(b.getLength(), 0u);
}

TEST(Binary, CopiesAreIndependent) {
    d_Binary a("abc", 3);
    d_Binary b(a);
    b.set("X", 0, 1);
    EXPECT_EQ(contents(a), "abc");
    d_Binary c(2, 0);
    c = b;
    EXPECT_EQ(contents(c), "Xbc");
}

}  // namespace
