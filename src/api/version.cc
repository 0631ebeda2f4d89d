#include "api/version.h"

#include "http/context.h"

namespace tolva::api {
namespace {

// Written once at start, before any request is served; read-only after.
std::string& VersionText() {
  static std::string* const text = new std::string();
  return *text;
}

}  // namespace

void SetVersion(std::string_view version) { VersionText() = std::string(version); }

const std::string& g_version_str() { return VersionText(); }

http::Handler GetVersion() {
  return [](http::Context& context) { return context.JSON(200, ResVersion{g_version_str()}); };
}

}  // namespace tolva::api
