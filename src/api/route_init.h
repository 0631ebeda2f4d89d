// The route table: every endpoint, its method, path and whether it sits
// behind Basic authentication.
#ifndef TOLVA_API_ROUTE_INIT_H_
#define TOLVA_API_ROUTE_INIT_H_

#include "http/chain.h"

namespace tolva::api {

// Builds the request chain with the full route table, admitting requests by
// `origins`. Reads IsE2ETest once, for the routes that exist only in
// end-to-end test mode.
http::Chain RouteInit(http::OriginPolicy origins = {});

}  // namespace tolva::api

#endif  // TOLVA_API_ROUTE_INIT_H_
