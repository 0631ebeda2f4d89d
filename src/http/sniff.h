// Content sniffing: the media type of a file's content when its name does
// not tell it, by the signature table and the text-or-binary rule of the
// WHATWG MIME Sniffing standard, the table browsers themselves apply.
// Pure function; thread-safe.
#ifndef TOLVA_HTTP_SNIFF_H_
#define TOLVA_HTTP_SNIFF_H_

#include <cstddef>
#include <string_view>

namespace tolva::http {

// How many leading bytes of the content the sniffer looks at.
inline constexpr size_t kSniffLength = 512;

// Returns the media type of content that begins with `first_bytes`; only the
// first kSniffLength bytes are considered. Never fails: content that matches
// no signature is "text/plain; charset=utf-8" when it holds no binary control
// byte and "application/octet-stream" otherwise. The returned text is static.
std::string_view DetectContentType(std::string_view first_bytes);

}  // namespace tolva::http

#endif  // TOLVA_HTTP_SNIFF_H_
