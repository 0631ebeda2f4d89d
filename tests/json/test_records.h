// Records used by the JSON layer's tests: every supported member type.
#ifndef TOLVA_TESTS_JSON_TEST_RECORDS_H_
#define TOLVA_TESTS_JSON_TEST_RECORDS_H_

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "helper/timestamp.h"
#include "json/record.h"

namespace tolva::json {

// Record nested in Sample's items list. JsonFields pairs each JSON name with the member it fills,
// and the writer emits members in this tuple order.
struct Item {
  std::string label;
  int64_t count = 0;
  static constexpr auto JsonFields() {
    return std::tuple(Field("label", &Item::label), Field("count", &Item::count));
  }
};

// Holds each member kind the JSON layer supports. not_stored has no Field entry, so it is neither
// decoded nor encoded. always is a plain vector written as [] when empty, while the optional lists
// can be absent and are then written as null.
struct Sample {
  std::string not_stored;
  std::string text;
  int64_t number = 0;
  bool flag = false;
  helper::Timestamp when;
  std::optional<std::vector<std::string>> names;
  std::optional<std::vector<Item>> items;
  std::vector<std::string> always;
  static constexpr auto JsonFields() {
    return std::tuple(Field("text", &Sample::text), Field("number", &Sample::number),
                      Field("flag", &Sample::flag), Field("when", &Sample::when),
                      Field("names", &Sample::names), Field("items", &Sample::items),
                      Field("always", &Sample::always));
  }
};

}  // namespace tolva::json

#endif  // TOLVA_TESTS_JSON_TEST_RECORDS_H_
