// Error: the one failure vocabulary of the backend.
//
// Operations return std::expected<T, Error> (Result<T>) or Status, never
// throw across a module boundary. An Error carries a code that callers may
// branch on and the message text; several messages are part of the contract
// with the front end, so the text is kept exactly as the operation made it.
// Immutable value type; safe to copy between threads.
#ifndef TOLVA_HELPER_ERROR_H_
#define TOLVA_HELPER_ERROR_H_

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace tolva {

enum class ErrorCode {
  kNotFound,         // a file, document or entry does not exist
  kIOError,          // the host refused a file operation
  kInvalidArgument,  // input that the operation does not accept
  kCorruption,       // a document that cannot be decoded
  kAlreadyExists,    // an entry that may exist only once
  kInternal,         // anything else
};

// A finer kind than the code, for the few failures that a caller answers in
// a way of its own ("no tag has this id"). Each kind is one named constant,
// declared `inline constexpr` where the failure is made, and compared by
// address, so two kinds never mix whatever their texts.
struct ErrorKind {
  std::string_view name;
};

class Error {
 public:
  Error(ErrorCode code, std::string message) : code_(code), message_(std::move(message)) {}

  static Error NotFound(std::string message) { return {ErrorCode::kNotFound, std::move(message)}; }
  static Error IOError(std::string message) { return {ErrorCode::kIOError, std::move(message)}; }
  static Error InvalidArgument(std::string message) {
    return {ErrorCode::kInvalidArgument, std::move(message)};
  }
  static Error Corruption(std::string message) {
    return {ErrorCode::kCorruption, std::move(message)};
  }
  static Error AlreadyExists(std::string message) {
    return {ErrorCode::kAlreadyExists, std::move(message)};
  }
  static Error Internal(std::string message) { return {ErrorCode::kInternal, std::move(message)}; }

  // Translates an errno value of a failed host call: "context: strerror".
  // ENOENT and ENOTDIR become kNotFound, EEXIST kAlreadyExists, everything
  // else kIOError.
  static Error FromErrno(std::string_view context, int errno_value);

  ErrorCode code() const { return code_; }
  const std::string& message() const { return message_; }
  bool IsNotFound() const { return code_ == ErrorCode::kNotFound; }

  // Returns a copy marked with `kind`, which must live as long as the
  // program (a namespace-scope constant).
  Error WithKind(const ErrorKind& kind) const {
    Error marked = *this;
    marked.kind_ = &kind;
    return marked;
  }
  // True when the error was marked with this very kind.
  bool Is(const ErrorKind& kind) const { return kind_ == &kind; }

 private:
  ErrorCode code_;
  std::string message_;
  const ErrorKind* kind_ = nullptr;
};

template <typename T>
using Result = std::expected<T, Error>;

// Success carries nothing.
using Status = std::expected<void, Error>;

inline Status OkStatus() { return {}; }

}  // namespace tolva

#endif  // TOLVA_HELPER_ERROR_H_
