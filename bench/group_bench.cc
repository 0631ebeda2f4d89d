// Image groups at library scale: grouping many images, reordering them and
// dissolving the group, each against the same number of single-image saves.
//
//   group_bench <workspace_dir> [--members N] [--rounds R]
//
// The workspace is a library written by `image_cache_bench generate`; it is
// registered in the settings under $HOME (the run script points HOME at a
// private directory). Every operation runs through its request handler
// without a socket, as the server would run it, so the figures include the
// documents' reads, the durable saves and the cache updates. The reference
// is N requests that change one image each (author and memo), the cheapest
// change that saves a document through the same layers.
//
// The rounds alternate reference and group operations; every figure is the
// median of the rounds. Prints a readable report and one
// "RESULT <name> <value>" line per figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/image.h"
#include "api/image_group.h"
#include "helper/allocator_tuning.h"
#include "http/context.h"
#include "model/config.h"
#include "model/image.h"
#include "model/image_cache.h"
#include "model/image_lock.h"
#include "model/workspace.h"

namespace {

using Clock = std::chrono::steady_clock;
using tolva::model::Image;
using tolva::model::Workspace;

// The workspace id `image_cache_bench generate` writes, and Basic
// credentials naming it.
constexpr const char* kWorkspaceId = "6b1f3c2e-8a4d-4f5b-9c7e-1d2a3b4c5d6e";
constexpr const char* kCredentials = "Basic NmIxZjNjMmUtOGE0ZC00ZjViLTljN2UtMWQyYTNiNGM1ZDZlOng=";

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "group_bench: %s\n", message.c_str());
  std::exit(1);
}

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const size_t n = samples.size();
  return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

// Runs a handler on a JSON body with the workspace's credentials; dies
// unless it answers `expected`.
void Call(const tolva::http::Handler& handler, std::string body, unsigned expected,
          std::vector<std::pair<std::string, std::string>> params = {}) {
  tolva::http::Request request;
  request.method = "POST";
  request.headers = {{"Authorization", kCredentials}, {"Content-Type", "application/json"}};
  request.content_length = body.size();
  request.body = std::move(body);
  tolva::http::Context context(std::move(request));
  context.SetParams(std::move(params));
  const tolva::http::HandlerResult result = handler(context);
  const unsigned status = result ? context.response().status : result.error().status;
  if (status != expected) {
    Die("a handler answered " + std::to_string(status) + " instead of " +
        std::to_string(expected));
  }
}

void Register(const Workspace& workspace) {
  tolva::Result<tolva::model::Config> config = tolva::model::NewConfig();
  if (!config) Die("settings: " + config.error().message());
  if (auto found = tolva::model::FindWorkspaceById(workspace.id); found) return;
  if (!config->AddWorkspace(workspace) || !config->Save()) Die("cannot register the workspace");
}

// `count` ungrouped images spread evenly over the library's time order.
std::vector<std::string> PickUngrouped(const Workspace& workspace, size_t count) {
  tolva::model::ImageCacheLock lock(workspace.id);
  auto cache = tolva::model::acquireImageCache(workspace);
  if (!cache || *cache == nullptr) Die("no cache");
  std::vector<std::string> ungrouped;
  for (const auto key : (*cache)->SortedImages().Keys()) {
    const Image* image = (*cache)->ImageAt(key);
    if (image->group_id.empty()) ungrouped.push_back(image->id);
  }
  if (ungrouped.size() < count) Die("the library has too few ungrouped images");
  std::vector<std::string> picked;
  for (size_t i = 0; i < count; ++i) picked.push_back(ungrouped[i * ungrouped.size() / count]);
  return picked;
}

std::string GroupIdOf(const Workspace& workspace, const std::string& image_id) {
  auto image = tolva::model::FindImageById(std::make_shared<const Workspace>(workspace), image_id);
  if (!image || image->group_id.empty()) Die("the grouped image has no group");
  return image->group_id;
}

std::string JsonArray(const std::vector<std::string>& ids) {
  std::string text = "[";
  for (const std::string& id : ids) text += (text.size() > 1 ? ",\"" : "\"") + id + "\"";
  return text + "]";
}

struct Round {
  double single_saves = 0;
  double grouping = 0;
  double reordering = 0;
  double dissolving = 0;
};

Round RunRound(const Workspace& workspace, const std::vector<std::string>& ids, int round) {
  Round times;
  const auto patch = tolva::api::PatchImages();
  auto started = Clock::now();
  for (const std::string& id : ids) {
    Call(patch, R"({"author":"bench","memo":"round )" + std::to_string(round) + R"("})", 200,
         {{"id", id}});
  }
  times.single_saves = MillisSince(started);

  std::string joined;
  for (const std::string& id : ids) joined += (joined.empty() ? "" : ",") + id;
  started = Clock::now();
  Call(tolva::api::PostImagesGroup(), R"({"images":")" + joined + R"("})", 201);
  times.grouping = MillisSince(started);

  const std::string group_id = GroupIdOf(workspace, ids.front());
  std::vector<std::string> reversed(ids.rbegin(), ids.rend());
  started = Clock::now();
  Call(tolva::api::PatchImagesGroupSort(), R"({"images":)" + JsonArray(reversed) + "}", 200);
  times.reordering = MillisSince(started);

  started = Clock::now();
  Call(tolva::api::DeleteImagesGroup(), "", 200, {{"id", group_id}});
  times.dissolving = MillisSince(started);
  return times;
}

int Run(const std::string& dir, size_t members, int rounds) {
  const Workspace workspace{kWorkspaceId, "bench", dir};
  Register(workspace);
  const auto started = Clock::now();
  const std::vector<std::string> ids = PickUngrouped(workspace, members);
  std::printf("library %s: cache built in %.0f ms; %zu members, %d rounds\n", dir.c_str(),
              MillisSince(started), members, rounds);

  std::vector<double> singles, groupings, reorderings, dissolvings;
  for (int r = 0; r < rounds; ++r) {
    const Round round = RunRound(workspace, ids, r);
    singles.push_back(round.single_saves);
    groupings.push_back(round.grouping);
    reorderings.push_back(round.reordering);
    dissolvings.push_back(round.dissolving);
    std::fprintf(stderr, "  round %d: saves %.0f ms, group %.0f, reorder %.0f, dissolve %.0f\n",
                 r + 1, round.single_saves, round.grouping, round.reordering, round.dissolving);
  }
  const double reference = Median(singles);
  std::printf("\nms per operation / µs per member (median of %d rounds), ratio to the saves:\n",
              rounds);
  auto report = [&](const char* name, const std::vector<double>& times) {
    const double median = Median(times);
    std::printf("  %-22s %9.1f ms %9.1f µs   %.2fx\n", name, median,
                median * 1000 / static_cast<double>(members), median / reference);
    std::printf("RESULT %s_ms %.3f\nRESULT %s_ratio %.3f\n", name, median, name,
                median / reference);
  };
  report("single_saves", singles);
  report("grouping", groupings);
  report("reordering", reorderings);
  report("dissolving", dissolvings);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tolva::helper::TuneAllocatorForDocuments();
  if (argc < 2) {
    std::fprintf(stderr, "usage: group_bench <workspace_dir> [--members N] [--rounds R]\n");
    return 2;
  }
  size_t members = 1000;
  int rounds = 5;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--members") == 0) {
      members = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (std::strcmp(argv[i], "--rounds") == 0) {
      rounds = std::max(1, std::atoi(argv[i + 1]));
    } else {
      Die(std::string("unknown argument ") + argv[i]);
    }
  }
  if (members < 2) Die("a group needs two members");
  return Run(argv[1], members, rounds);
}
