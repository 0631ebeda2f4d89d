#include "model/time_ordered_list.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace tolva::model {
namespace {

// Random inserts and removals (enough to split chunks many times and empty
// some), checked against a std::set after each batch: contents, membership
// and reading newest first from every kind of rank.
TEST(TimeOrderedList, AgreesWithAnOrderedSet) {
  std::mt19937 random(7);
  TimeOrderedList list;
  std::set<ImageOrderKey> model;
  for (int batch = 0; batch < 40; ++batch) {
    for (int n = 0; n < 200; ++n) {
      const ImageOrderKey key{static_cast<int64_t>(random() % 500), 0,
                              static_cast<uint32_t>(random() % 8)};
      if (random() % 3 == 0) {
        EXPECT_EQ(list.Erase(key), model.erase(key) == 1);
      } else {
        EXPECT_EQ(list.Insert(key), model.insert(key).second);
      }
    }
    ASSERT_EQ(list.size(), model.size());
    EXPECT_EQ(list.Keys(), std::vector<ImageOrderKey>(model.begin(), model.end()));
    for (size_t rank : {size_t{0}, size_t{1}, model.size() / 2, model.size() - 1, model.size()}) {
      auto expected = model.rbegin();
      std::advance(expected, static_cast<ptrdiff_t>(std::min(rank, model.size())));
      auto cursor = list.NewestFirst(rank);
      for (int steps = 0; steps < 300 && expected != model.rend(); ++steps, ++expected) {
        ASSERT_FALSE(cursor.Done());
        EXPECT_EQ(cursor.Key(), *expected);
        cursor.Next();
      }
      if (expected == model.rend()) {
        EXPECT_TRUE(cursor.Done());
      }
    }
    EXPECT_TRUE(list.Contains(*model.begin()));
  }
  const std::vector<ImageOrderKey> sorted(model.begin(), model.end());
  EXPECT_EQ(TimeOrderedList::FromSorted(sorted).Keys(), sorted);
}

// With a bit per slot (one key per slot, as in the cache), membership is the
// set's, through inserts, removals and keys that move in time.
TEST(TimeOrderedList, SlotBitsFollowTheKeys) {
  std::mt19937 random(11);
  TimeOrderedList list;
  list.IndexSlots();
  std::map<uint32_t, ImageOrderKey> model;  // slot -> its key
  for (int n = 0; n < 5000; ++n) {
    const auto slot = static_cast<uint32_t>(random() % 700);
    const ImageOrderKey key{static_cast<int64_t>(random() % 100), 0, slot};
    if (const auto found = model.find(slot); found != model.end()) {
      ASSERT_TRUE(list.Erase(found->second));
      model.erase(found);
    }
    if (random() % 2 == 0) {
      ASSERT_TRUE(list.Insert(key));
      model[slot] = key;
    }
  }
  for (uint32_t slot = 0; slot < 800; ++slot) {
    const auto found = model.find(slot);
    const ImageOrderKey key = found != model.end() ? found->second : ImageOrderKey{0, 0, slot};
    EXPECT_EQ(list.Contains(key), found != model.end()) << slot;
  }
  EXPECT_EQ(list.size(), model.size());
}

}  // namespace
}  // namespace tolva::model
