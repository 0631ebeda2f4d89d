#include "http/server.h"

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <chrono>
#include <exception>
#include <limits>
#include <stdexcept>
#include <thread>

#include "helper/ascii.h"
#include "helper/console.h"
#include "helper/env.h"
#include "http/beast_request.h"
#include "http/response_writer.h"
#include "http/server_log.h"

namespace tolva::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// Headers beyond this size are refused; bodies have no limit.
constexpr uint32_t kHeaderLimit = 1 << 20;
// Room for socket reads (see ServeRequests).
constexpr std::size_t kReadBufferSize = 64 * 1024;
// Answers are sent in writes of about this size.
constexpr size_t kWriteBlock = 64 * 1024;

asio::io_context& SocketContext() {
  // Only synchronous operations run on the sockets, so the context is never
  // run; it just has to outlive them.
  static asio::io_context* const context = new asio::io_context();
  return *context;
}

Status WriteAll(tcp::socket& socket, std::string_view bytes) {
  boost::system::error_code ec;
  asio::write(socket, asio::buffer(bytes.data(), bytes.size()), ec);
  if (ec) return std::unexpected(Error::IOError("write: " + ec.message()));
  return OkStatus();
}

void AnswerBadRequest(tcp::socket& socket) {
  (void)WriteAll(socket,
                 "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
                 "Connection: close\r\n\r\n400 Bad Request");
}

bool ExpectsContinue(const bhttp::request<RequestBody>& message) {
  const auto expect = message.find(bhttp::field::expect);
  return expect != message.end() &&
         helper::EqualsIgnoreCase(std::string_view(expect->value().data(), expect->value().size()),
                                  "100-continue");
}

// Reads the request's header, or with `whole` the rest of it. Beast keeps a
// field's name and value in at most 64 KiB each and throws std::length_error
// for a longer one, in the header or in a chunked body's trailer: that is a
// malformed request, reported as the header limit, not a server failure.
boost::system::error_code ReadRequest(tcp::socket& socket, beast::flat_buffer& buffer,
                                      BeastRequestParser& parser, bool whole) {
  boost::system::error_code ec;
  try {
    if (whole) {
      bhttp::read(socket, buffer, parser, ec);
    } else {
      bhttp::read_header(socket, buffer, parser, ec);
    }
  } catch (const std::length_error&) {
    ec = bhttp::error::header_limit;
  }
  return ec;
}

// Serves requests until the connection ends.
void ServeRequests(tcp::socket& socket, Connection& connection, const Chain& chain) {
  beast::flat_buffer buffer;
  // Beast reads as much as the buffer has room for, at least 512 bytes: an
  // empty buffer made a 3.8 MB upload 7,400 reads of 512 bytes (a fifth of
  // the upload's time). With this room a body arrives in reads of 64 KiB.
  buffer.reserve(kReadBufferSize);
  for (bool first = true;; first = false) {
    // Between requests the connection is idle, and may be closed for a
    // waiting client, until a byte of the next one arrives. Bytes already
    // buffered (a pipelined request) mean it is under way.
    if (!first && buffer.size() == 0 && !connection.AwaitNextRequest()) return;
    BeastRequestParser parser;
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.header_limit(kHeaderLimit);
    boost::system::error_code ec = ReadRequest(socket, buffer, parser, false);
    if (ec == bhttp::error::end_of_stream || ec == asio::error::connection_reset ||
        ec == asio::error::eof) {
      return;
    }
    if (ec) {
      AnswerBadRequest(socket);
      return;
    }
    if (ExpectsContinue(parser.get()) && !parser.is_done()) {
      if (!WriteAll(socket, "HTTP/1.1 100 Continue\r\n\r\n")) return;
    }
    ec = ReadRequest(socket, buffer, parser, true);
    if (ec) {
      if (ec != bhttp::error::end_of_stream && ec != asio::error::eof) AnswerBadRequest(socket);
      return;
    }
    const bool keep_alive = parser.get().keep_alive();
    const bool head = parser.get().method_string() == "HEAD";
    Result<Request> request = TakeRequest(parser);
    if (!request) {
      AnswerBadRequest(socket);
      return;
    }
    Context context = chain.Handle(std::move(*request));
    Response& response = context.response();
    WriteOptions options;
    options.head_request = head;
    options.version = context.request().version;
    // An HTTP/1.0 client learns the end of a compressed body from the close.
    options.keep_alive = keep_alive && !(options.version == 10 && response.gzip && !head);
    options.now_unix_seconds = helper::CurrentEnv().Now().unix_seconds;
    // Pieces are gathered and sent in large writes, so that an answer of a
    // few small pieces leaves in one segment.
    std::string pending;
    Status written = WriteResponse(response, options, [&](std::string_view bytes) -> Status {
      pending.append(bytes);
      if (pending.size() < kWriteBlock) return OkStatus();
      Status sent = WriteAll(socket, pending);
      pending.clear();
      return sent;
    });
    if (written && !pending.empty()) written = WriteAll(socket, pending);
    if (!written && response.error_response) Log(LogLevel::kError, written.error().message());
    if (!written || !options.keep_alive) return;
  }
}

bool IsTemporaryAcceptFailure(const Error& error) {
  const std::string& m = error.message();
  for (const char* temporary : {"Too many open files", "No buffer space", "Cannot allocate memory",
                                "Protocol error", "Operation not permitted"}) {
    if (m.find(temporary) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

void ServeConnection(std::unique_ptr<Connection> connection, const Chain& chain) {
  try {
    tcp::socket socket(SocketContext());
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    ::getsockname(connection->fd(), reinterpret_cast<sockaddr*>(&local), &length);
    boost::system::error_code ec;
    socket.assign(local.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), connection->fd(), ec);
    if (ec) {
      LogDiagnostic("connection: " + ec.message());
      return;
    }
    // The socket only borrows the descriptor: the connection closes it, in
    // step with the listener that may shut it down.
    struct GiveBack {
      tcp::socket& socket;
      ~GiveBack() {
        boost::system::error_code ignored;
        (void)socket.release(ignored);
      }
    } give_back{socket};
    // Answers go out as soon as they are written, not held back for more.
    socket.set_option(tcp::no_delay(true), ec);
    ServeRequests(socket, *connection, chain);
    socket.shutdown(tcp::socket::shutdown_send, ec);
  } catch (const std::exception& e) {
    LogDiagnostic(std::string("panic serving connection: ") + e.what());
  } catch (...) {
    LogDiagnostic("panic serving connection");
  }
  // The descriptor and the limiter slot are given back here, once.
}

Status Serve(Listener& listener, const Chain& chain) {
  std::string line = "⇨ http server started on ";
  line +=
      helper::StdoutIsTerminal() ? "\x1b[32m" + listener.address() + "\x1b[0m" : listener.address();
  line += '\n';
  helper::ConsoleWrite(line);
  auto retry_delay = std::chrono::milliseconds(5);
  for (;;) {
    Result<std::unique_ptr<Connection>> connection = listener.Accept();
    if (!connection) {
      if (!IsTemporaryAcceptFailure(connection.error())) return std::unexpected(connection.error());
      LogDiagnostic("Accept error: " + connection.error().message() + "; retrying");
      std::this_thread::sleep_for(retry_delay);
      retry_delay = std::min(retry_delay * 2, std::chrono::milliseconds(1000));
      continue;
    }
    retry_delay = std::chrono::milliseconds(5);
    try {
      std::thread(
          [&chain](std::unique_ptr<Connection> accepted) {
            ServeConnection(std::move(accepted), chain);
          },
          std::move(*connection))
          .detach();
    } catch (const std::exception& e) {
      // No thread for it: the connection is closed and its unit given back.
      LogDiagnostic(std::string("cannot serve connection: ") + e.what());
    }
  }
}

}  // namespace tolva::http
