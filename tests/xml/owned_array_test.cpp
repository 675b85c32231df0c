// The lists' entry array: one entry held in the list's own word, more in a block, and the
// capacity that tells a list that once had entries from one that never had any.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "perf/owned_array.h"

namespace {

// Notes its destruction, so that every entry is seen destroyed once, in order.
struct Entry {
    Entry(int tag, std::vector<int>* destroyed) : id(tag), log(destroyed) {}
    ~Entry() { log->push_back(id); }
    int id;
    std::vector<int>* log;
};

std::vector<int> ids(const nivlo::OwnedArray<Entry>& array) {
    std::vector<int> out;
    for (const Entry* e : array)
        out.push_back(e->id);
    return out;
}

} // namespace

TEST(OwnedArray, HoldsEveryCountThroughGrowingClearingAndRefilling) {
    struct Case {
        std::size_t reserve; // before the first entry
        int count;
    };
    for (const Case c : std::vector<Case>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {2, 2}, {1, 3}, {0, 9}, {5, 3}}) {
        SCOPED_TRACE(std::to_string(c.reserve) + " reserved, " + std::to_string(c.count) + " entries");
        std::vector<int> log;
        {
            nivlo::OwnedArray<Entry> array;
            EXPECT_EQ(array.capacity(), 0u);
            array.reserve(c.reserve);
            EXPECT_EQ(array.capacity(), c.reserve);
            std::vector<int> expected;
            for (int i = 0; i < c.count; ++i) {
                array.push_back(std::make_unique<Entry>(i, &log));
                expected.push_back(i);
                EXPECT_EQ(ids(array), expected);
                EXPECT_EQ(array.back()->id, i);
                EXPECT_GE(array.capacity(), array.size());
            }
            std::vector<int> backwards;
            for (auto it = array.rbegin(); it != array.rend(); ++it)
                backwards.push_back((*it)->id);
            EXPECT_EQ(backwards, std::vector<int>(expected.rbegin(), expected.rend()));

            const std::size_t capacity = array.capacity();
            array.clear();
            EXPECT_EQ(log, expected) << "destroyed once each, first to last";
            EXPECT_TRUE(array.empty());
            EXPECT_EQ(array.capacity(), capacity) << "emptying keeps the room";

            // Filled again and handed out without being destroyed.
            log.clear();
            Entry* again = new Entry(7, &log);
            array.push_back(std::unique_ptr<Entry>(again));
            EXPECT_EQ(array[0], again);
            array.forget_entries();
            EXPECT_TRUE(array.empty());
            EXPECT_TRUE(log.empty());
            delete again;
            array.push_back(std::make_unique<Entry>(8, &log));
        }
        EXPECT_EQ(log, (std::vector<int>{7, 8})) << "the array destroys what it still holds";
    }
}
