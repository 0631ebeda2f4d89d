// The version endpoint and the version text it serves.
#ifndef TOLVA_API_VERSION_H_
#define TOLVA_API_VERSION_H_

#include <string>
#include <string_view>
#include <tuple>

#include "http/router.h"
#include "json/record.h"

namespace tolva::api {

// The version endpoint's answer.
struct ResVersion {
  std::string version;
  static constexpr auto JsonFields() {
    return std::tuple(json::Field("Version", "version", &ResVersion::version));
  }
};

// Stores the backend's version for the version endpoint. Called once at
// start, before serving.
void SetVersion(std::string_view version);

// The stored version; empty until SetVersion.
const std::string& g_version_str();

// GET /api/version: 200 with {"version": ...}.
http::Handler GetVersion();

}  // namespace tolva::api

#endif  // TOLVA_API_VERSION_H_
