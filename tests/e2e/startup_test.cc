// The command line, the settings port rule and start-up failures, against
// the real binary.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "e2e/server_process.h"

namespace tolva::e2e {
namespace {

using testing::ReadWholeFile;
using testing::TempDir;
using testing::WriteWholeFile;

// The three lines the binary prints first on every start, including refused ones. Tests compare
// the whole of stdout against this text plus whatever follows it.
constexpr std::string_view kBanner =
    "tolva backend 0.0.6\n"
    "LICENSE: https://github.com/tolva/tolva-backend/blob/v0.0.6/LICENSE\n"
    "NOTICE: https://github.com/tolva/tolva-backend/blob/v0.0.6/NOTICE\n";

// Creates the .tolva directory and writes the document exactly as given, so tests can store broken
// JSON too.
void WriteSettings(const TempDir& home, std::string_view document) {
  std::filesystem::create_directories(home.Join(".tolva"));
  WriteWholeFile(home.Join(".tolva/config.json"), document);
}

// Uses a fresh connection for each call. Returns true only when /api/version answers 200 with
// exactly this body, so another process holding the port does not count.
bool Answers(int port, bool ipv6 = false) {
  HttpConnection connection(port, ipv6);
  const auto response = connection.Request("GET", "/api/version");
  return response && response->status == 200 && response->body == "{\"version\":\"0.0.6\"}\n";
}

// The port argument wins over server_port 8080. The settings file is compared byte for byte
// afterwards to show that it was not rewritten. The server must answer on IPv6 loopback as well,
// although the start line names 127.0.0.1.
TEST(Startup, PortArgumentIsUsedAndSettingsKeepTheirPort) {
  TempDir home;
  WriteSettings(home, R"({"server_port": 8080, "workspace_list": null})");
  const int port = FreePort();
  ServerProcess server(home);
  ASSERT_TRUE(server.StartAndWaitUntilServing({std::to_string(port)})) << server.Stdout();
  EXPECT_EQ(server.Stdout(), std::string(kBanner) + "⇨ http server started on 127.0.0.1:" +
                                 std::to_string(port) + "\n");
  EXPECT_TRUE(Answers(port));
  EXPECT_TRUE(Answers(port, /*ipv6=*/true));
  EXPECT_EQ(ReadWholeFile(home.Join(".tolva/config.json")),
            R"({"server_port": 8080, "workspace_list": null})");
}

TEST(Startup, NoArgumentUsesTheSettingsPortWithoutRewritingThem) {
  TempDir home;
  const int port = FreePort();
  const std::string settings =
      "{\"server_port\": " + std::to_string(port) + ", \"workspace_list\": null}";
  WriteSettings(home, settings);
  ServerProcess server(home);
  ASSERT_TRUE(server.StartAndWaitUntilServing({})) << server.Stdout();
  EXPECT_TRUE(Answers(port));
  EXPECT_EQ(ReadWholeFile(home.Join(".tolva/config.json")), settings);
}

TEST(Startup, FirstStartCreatesTheSettingsAndListensOnTheDefaultPort) {
  TempDir home;
  ServerProcess server(home);
  ASSERT_TRUE(server.StartAndWaitUntilServing({})) << server.Stdout() << server.Stderr();
  EXPECT_TRUE(Answers(22113));
  EXPECT_EQ(ReadWholeFile(home.Join(".tolva/config.json")),
            "{\n  \"server_port\": 22113,\n  \"workspace_list\": null\n}");
  EXPECT_EQ(testing::FileMode(home.Join(".tolva")), 0700);
}

TEST(Startup, EndToEndModeStillCreatesTheNormalSettings) {
  TempDir home;
  const int port = FreePort();
  ServerProcess server(home);
  // kBanner.size() + 14 covers the banner and the 14 characters of "E2E test mode\n", leaving any
  // later lines out of the comparison.
  ASSERT_TRUE(server.StartAndWaitUntilServing({std::to_string(port), "run-under-qa-rig"}));
  EXPECT_EQ(server.Stdout().substr(0, kBanner.size() + 14),
            std::string(kBanner) + "E2E test mode\n");
  EXPECT_TRUE(Answers(port));
  EXPECT_TRUE(std::filesystem::exists(home.Join(".tolva/config.json")));
}

// An import cut short by the end of the process leaves its staging
// directory; start-up removes it from every workspace the server serves,
// which in end-to-end test mode are those of the test's own settings.
TEST(Startup, RemovesTheStagingDirectoriesOfUnfinishedImports) {
  // Each case gives the settings file the server reads and the extra argument that selects it. The
  // second case shows that in test mode the workspaces come from the separate test settings.
  static const struct {
    std::string settings;
    std::vector<std::string> switch_word;
  } kCases[] = {
      {".tolva/config.json", {}},
      {".tolva/e2e-test/e2e-test-config.json", {"run-under-qa-rig"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.settings);
    TempDir home;
    TempDir disk;
    // A .importing directory holding a file is what an interrupted import leaves behind. Start-up
    // must remove it and keep its parent images directory.
    const std::string remnant = disk.Join("ws/images/0b1c.importing");
    std::filesystem::create_directories(remnant);
    WriteWholeFile(remnant + "/half.png", "half a picture");
    std::filesystem::create_directories(std::filesystem::path(home.Join(c.settings)).parent_path());
    WriteWholeFile(
        home.Join(c.settings),
        "{\"server_port\": 0, \"workspace_list\": [{\"path\": " + JsonString(disk.Join("ws")) +
            ", \"workspace_id\": \"5d0c7f4e-2a4b-4c8e-9b1a-3f6d2e8c1a90\", "
            "\"name\": \"w\"}]}");
    // The first argument is always a free port, followed by the case's switch word, if any.
    std::vector<std::string> arguments{std::to_string(FreePort())};
    arguments.insert(arguments.end(), c.switch_word.begin(), c.switch_word.end());
    ServerProcess server(home);
    ASSERT_TRUE(server.StartAndWaitUntilServing(arguments)) << server.Stdout() << server.Stderr();
    EXPECT_FALSE(std::filesystem::exists(remnant));
    EXPECT_TRUE(std::filesystem::exists(disk.Join("ws/images")));
  }
}

// The cases differ from the accepted switch word by a trailing space, by letter case, or by one
// extra argument. Each one prints its message and still exits with 0.
TEST(Startup, RefusedArgumentsEndWithExitStatusZero) {
  static const struct {
    std::vector<std::string> arguments;
    std::string message;
  } kCases[] = {
      {{"9000", "run-under-qa-rig "}, "引数が異常です。\n"},
      {{"9000", "RUN-UNDER-QA-RIG"}, "引数が異常です。\n"},
      {{"9000", "run-under-qa-rig", "x"}, "コマンドライン引数の数が異常です。\n"},
  };
  for (const auto& c : kCases) {
    TempDir home;
    ServerProcess server(home);
    server.Start(c.arguments);
    // WaitForExit gives nullopt on a signal or a time-out, so this also checks that the process
    // ended on its own.
    EXPECT_EQ(server.WaitForExit(), 0);
    EXPECT_EQ(server.Stdout(), std::string(kBanner) + c.message);
    EXPECT_TRUE(std::filesystem::exists(home.Join(".tolva/config.json")))
        << "the settings are created before the arguments are read";
  }
}

TEST(Startup, UnusableSettingsEndWithTheirMessage) {
  TempDir home;
  // A truncated JSON document, so the settings fail to parse at start-up.
  WriteSettings(home, "{\"server_port\": ");
  ServerProcess server(home);
  server.Start({});
  EXPECT_EQ(server.WaitForExit(), 0);
  EXPECT_EQ(server.Stdout(), std::string(kBanner) + "configファイルの読み込みに失敗しました。\n");
  EXPECT_EQ(ReadWholeFile(home.Join(".tolva/config.json")), "{\"server_port\": ")
      << "the damaged document is left for the user";
}

// The first candidate is a port that this test itself holds with a listening socket. The other
// candidates cannot be listened on: one is out of range, one is negative, one has trailing letters
// and one is a name.
TEST(Startup, ListeningFailuresEndWithExitStatusOne) {
  // A port in use.
  const int busy_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(busy_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(busy_fd, 1), 0);
  socklen_t length = sizeof addr;
  ::getsockname(busy_fd, reinterpret_cast<sockaddr*>(&addr), &length);
  const std::string busy_port = std::to_string(ntohs(addr.sin_port));

  for (const std::string& port : {busy_port, std::string("99999"), std::string("-1"),
                                  std::string("80x"), std::string("no-such-service")}) {
    TempDir home;
    ServerProcess server(home);
    server.Start({port});
    EXPECT_EQ(server.WaitForExit(), 1) << port;
    // regex_match must cover the whole of stderr, so stderr must be exactly one timestamped line
    // starting with "listen tcp".
    EXPECT_TRUE(std::regex_match(server.Stderr(),
                                 std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d listen tcp .+\n)")))
        << port << ": " << server.Stderr();
    EXPECT_EQ(server.Stdout(), kBanner);
  }
  ::close(busy_fd);
}

}  // namespace
}  // namespace tolva::e2e
