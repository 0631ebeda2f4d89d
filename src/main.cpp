// tolva-backend: the local backend of the image-library application.
//
// Start-up: banner, settings, command line, listening socket behind the
// connection limiter, then the HTTP server until the process is ended.
#include <time.h>

#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "api/route_init.h"
#include "api/version.h"
#include "helper/allocator_tuning.h"
#include "helper/ascii.h"
#include "helper/console.h"
#include "http/listener.h"
#include "http/server.h"
#include "http/server_log.h"
#include "model/config.h"
#include "model/e2e_test_mode.h"
#include "model/import_staging.h"

namespace {

constexpr std::string_view kVersion = "0.0.6";
constexpr std::string_view kE2ESwitchWord = "run-under-qa-rig";
constexpr int64_t kDefaultPort = 22113;
// Origins and host names the user allows besides the loopback ones, for a
// front end served from elsewhere (README.md).
constexpr const char* kAllowedOriginsVariable = "TOLVA_ALLOWED_ORIGINS";

// The source repository of this version, for the licence and notice lines.
std::string SourceAddress() {
  return "https://github.com/tolva/tolva-backend/blob/v" + std::string(kVersion);
}

void PrintBanner() {
  const std::string address = SourceAddress();
  tolva::helper::ConsoleWrite("tolva backend " + std::string(kVersion) + "\n");
  tolva::helper::ConsoleWrite("LICENSE: " + address + "/LICENSE\n");
  tolva::helper::ConsoleWrite("NOTICE: " + address + "/NOTICE\n");
}

// "2026/12/15 09:32:15 " in local time.
std::string LocalDateTimePrefix() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
  return text;
}

// Decides the port text from the arguments; nullopt after printing the
// refusal when they are not acceptable.
std::optional<std::string> PortFromArguments(std::span<char*> arguments,
                                             tolva::model::Config& config) {
  switch (arguments.size()) {
    case 0:
      if (config.server_port == 0) {
        config.server_port = kDefaultPort;
        (void)config.Save();  // the default port is used even if this fails
      }
      return std::to_string(config.server_port);
    case 1:
      return std::string(arguments[0]);
    case 2:
      if (arguments[1] != kE2ESwitchWord) {
        tolva::helper::ConsoleWrite("引数が異常です。\n");
        return std::nullopt;
      }
      tolva::model::EnableE2ETest();
      tolva::helper::ConsoleWrite("E2E test mode\n");
      return std::string(arguments[0]);
    default:
      tolva::helper::ConsoleWrite("コマンドライン引数の数が異常です。\n");
      return std::nullopt;
  }
}

// The request admission from the environment; an entry that is neither an
// origin nor a host name is named on the console and left out, so a typo
// allows nothing rather than more.
tolva::http::OriginPolicy OriginPolicyFromEnvironment() {
  const char* const extra = std::getenv(kAllowedOriginsVariable);
  tolva::http::OriginPolicy policy(extra != nullptr ? extra : "");
  for (const std::string& entry : policy.ignored_entries()) {
    tolva::http::LogDiagnostic(std::string(kAllowedOriginsVariable) + ": ignored " +
                               tolva::helper::PrintableQuote(entry) +
                               ": neither an http(s) origin nor a host name without a port");
  }
  return policy;
}

// Imports cut short by an earlier end of the process leave staging
// directories; none of this process exists yet. The settings are read again
// now that the mode is known: the copy read first is always the normal
// document, while in end-to-end test mode the server's workspaces are those
// of the test's own. Settings that can't be read or decoded register nothing
// to clean; Load never creates them.
void RemoveRemnantsOfUnfinishedImports() {
  tolva::model::Config settings;
  if (!settings.Load() || !settings.GetWorkspaces()) return;
  for (const tolva::model::WorkspaceInfo& workspace : *settings.GetWorkspaces()) {
    tolva::model::RemoveImportRemnants(tolva::model::ImagesDirOf(workspace.path));
  }
}

}  // namespace

int main(int argc, char** argv) {
  tolva::helper::TuneAllocatorForDocuments();
  PrintBanner();
  tolva::Result<tolva::model::Config> config = tolva::model::NewConfig();
  if (!config) {
    tolva::helper::ConsoleWrite("configファイルの読み込みに失敗しました。\n");
    return EXIT_SUCCESS;
  }
  const std::optional<std::string> port =
      PortFromArguments(std::span<char*>(argv + 1, static_cast<size_t>(argc - 1)), *config);
  if (!port) return EXIT_SUCCESS;

  auto opened = tolva::http::Listener::Open(*port);
  if (!opened) {
    tolva::helper::ConsoleWriteError(LocalDateTimePrefix() + opened.error().message() + "\n");
    return EXIT_FAILURE;
  }
  tolva::api::SetVersion(kVersion);
  RemoveRemnantsOfUnfinishedImports();
  // The listener and the chain are never destroyed: detached connection
  // threads use them until the process ends, also after serving has stopped
  // and main returns, so they must outlive every thread.
  tolva::http::Listener* const listener = opened->release();
  const tolva::http::Chain* const chain =
      new tolva::http::Chain(tolva::api::RouteInit(OriginPolicyFromEnvironment()));
  const tolva::Status served = tolva::http::Serve(*listener, *chain);
  tolva::http::Log(tolva::http::LogLevel::kFatal,
                   served ? "server stopped" : served.error().message());
  return EXIT_FAILURE;
}
