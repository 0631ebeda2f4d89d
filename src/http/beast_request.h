// Conversion of a request parsed by Boost.Beast into our Request.
#ifndef TOLVA_HTTP_BEAST_REQUEST_H_
#define TOLVA_HTTP_BEAST_REQUEST_H_

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <new>
#include <string>

#include "helper/error.h"
#include "http/request.h"

namespace tolva::http {

// The most a request body reserves in one step: the machine's physical
// memory, and no more than a string can hold. A larger declared length can
// never be held, and asking the allocator for it would end a sanitizer build
// (it refuses sizes past its own limit outright) instead of failing.
std::uint64_t ReservableBodyBytes();

// A request body read into a string that grows with the bytes that really
// arrive. Beast's string_body reserves the whole declared Content-Length up
// front, so a request that merely claims a huge body would allocate it; and
// growing by doubling alone would, at the last doubling, hold the old and
// the new copy of a large body at once (twice its size). So the declared
// length is reserved once the first MiB of it has really arrived: one copy
// of at most a MiB, and a large upload is held once.
struct RequestBody {
  using value_type = std::string;

  static std::uint64_t size(const value_type& body) { return body.size(); }

  class reader {
   public:
    // What is reserved up front at most, and what must have arrived before
    // the whole declared length is reserved.
    static constexpr std::uint64_t kReserveLimit = 1 << 20;

    template <bool kIsRequest, class Fields>
    reader(boost::beast::http::header<kIsRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
      if (length) {
        declared_ = *length;
        body_.reserve(static_cast<size_t>(std::min(*length, kReserveLimit)));
      }
      ec = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      const std::size_t count = boost::asio::buffer_size(buffers);
      const std::size_t old_size = body_.size();
      ReserveDeclaredOnceReal(old_size + count);
      body_.resize(old_size + count);
      ec = {};
      return boost::asio::buffer_copy(boost::asio::buffer(body_.data() + old_size, count), buffers);
    }

    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    void ReserveDeclaredOnceReal(std::size_t needed) {
      if (needed <= body_.capacity() || body_.size() < kReserveLimit || needed > declared_ ||
          declared_ > ReservableBodyBytes()) {
        return;
      }
      try {
        body_.reserve(static_cast<size_t>(declared_));
      } catch (const std::bad_alloc&) {
        // Grows as before, a step at a time.
      }
    }

    value_type& body_;
    std::uint64_t declared_ = 0;
  };
};

using BeastRequestParser = boost::beast::http::request_parser<RequestBody>;

// Takes the parsed message out of `parser` (which must be done). Fails when
// the request target is malformed.
[[nodiscard]] Result<Request> TakeRequest(BeastRequestParser& parser);

}  // namespace tolva::http

#endif  // TOLVA_HTTP_BEAST_REQUEST_H_
