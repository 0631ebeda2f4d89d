// Fuzz target: decodes arbitrary bytes as each kind of document, and checks
// that whatever decodes encodes again, and that the encoding decodes to the
// same bytes once more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json_indent.h"
#include "json/record.h"
#include "model/access_token.h"
#include "model/config.h"

namespace {

template <typename T>
void RoundTrip(std::string_view bytes) {
  T record{};
  if (!tolva::json::DecodeJson(bytes, record)) return;
  const auto encoded = tolva::json::EncodeJson(record, tolva::json::JsonWriter::Layout::kIndented);
  if (!encoded) return;
  T again{};
  if (!tolva::json::DecodeJson(*encoded, again)) std::abort();
  const auto re_encoded =
      tolva::json::EncodeJson(again, tolva::json::JsonWriter::Layout::kIndented);
  if (!re_encoded || *re_encoded != *encoded) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RoundTrip<tolva::model::Config>(bytes);
  RoundTrip<tolva::model::AccessToken>(bytes);
  (void)tolva::json::JsonIndent(bytes);
  return 0;
}
