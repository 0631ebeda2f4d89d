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
#include <string>

#include "helper/error.h"
#include "http/request.h"

namespace tolva::http {

// A request body read into a string that grows with the bytes that really
// arrive. Beast's string_body reserves the whole declared Content-Length up
// front, so a request that merely claims a huge body would allocate it.
struct RequestBody {
  using value_type = std::string;

  static std::uint64_t size(const value_type& body) { return body.size(); }

  class reader {
   public:
    // What is reserved up front at most; the rest grows as it arrives.
    static constexpr std::uint64_t kReserveLimit = 1 << 20;

    template <bool kIsRequest, class Fields>
    reader(boost::beast::http::header<kIsRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
      if (length) body_.reserve(static_cast<size_t>(std::min(*length, kReserveLimit)));
      ec = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      const std::size_t count = boost::asio::buffer_size(buffers);
      const std::size_t old_size = body_.size();
      body_.resize(old_size + count);
      ec = {};
      return boost::asio::buffer_copy(boost::asio::buffer(body_.data() + old_size, count), buffers);
    }

    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

using BeastRequestParser = boost::beast::http::request_parser<RequestBody>;

// Takes the parsed message out of `parser` (which must be done). Fails when
// the request target is malformed.
[[nodiscard]] Result<Request> TakeRequest(BeastRequestParser& parser);

}  // namespace tolva::http

#endif  // TOLVA_HTTP_BEAST_REQUEST_H_
