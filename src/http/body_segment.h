// BodySegment: a piece of an answer's body, either literal bytes or a range
// of the file being served. A value type.
#ifndef TOLVA_HTTP_BODY_SEGMENT_H_
#define TOLVA_HTTP_BODY_SEGMENT_H_

#include <cstdint>
#include <string>
#include <utility>

namespace tolva::http {

struct BodySegment {
  std::string literal;
  uint64_t file_offset = 0;
  uint64_t file_length = 0;
  bool from_file = false;

  static BodySegment Literal(std::string bytes) { return {std::move(bytes), 0, 0, false}; }
  static BodySegment FileRange(uint64_t offset, uint64_t length) {
    return {{}, offset, length, true};
  }
  uint64_t size() const { return from_file ? file_length : literal.size(); }
};

}  // namespace tolva::http

#endif  // TOLVA_HTTP_BODY_SEGMENT_H_
