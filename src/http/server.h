// Server: serves the chain on the listener, a thread per accepted
// connection and its requests one after another, with keep-alive and no
// time-outs or body size limit short of what the machine holds.
#ifndef TOLVA_HTTP_SERVER_H_
#define TOLVA_HTTP_SERVER_H_

#include "helper/error.h"
#include "http/chain.h"
#include "http/listener.h"

namespace tolva::http {

// Prints the start line and serves until accepting fails for good; returns
// that failure. A connection whose handling fails abnormally is closed, a
// diagnostic printed, and the others go on.
// REQUIRES: `listener` and `chain` are never destroyed: the connection
// threads are detached and may still use them after this returns.
[[nodiscard]] Status Serve(Listener& listener, const Chain& chain);

// Serves one accepted connection until the client closes it or asks for it
// to be closed. Never throws.
void ServeConnection(std::unique_ptr<Connection> connection, const Chain& chain);

}  // namespace tolva::http

#endif  // TOLVA_HTTP_SERVER_H_
