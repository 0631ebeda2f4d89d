// tolva-backend: the local backend of the image-library application.
#include <cstdlib>
#include <string>

#include "helper/allocator_tuning.h"
#include "helper/console.h"
#include "model/config.h"

namespace {

constexpr const char* kVersion = "0.0.6";

// The source repository of this version, for the licence and notice lines.
std::string SourceAddress() { return std::string("https://github.com/tolva/tolva-backend/blob/v") + kVersion; }

void PrintBanner() {
  const std::string address = SourceAddress();
  tolva::helper::ConsoleWrite(std::string("tolva backend ") + kVersion + "\n");
  tolva::helper::ConsoleWrite("LICENSE: " + address + "/LICENSE\n");
  tolva::helper::ConsoleWrite("NOTICE: " + address + "/NOTICE\n");
}

}  // namespace

int main() {
  tolva::helper::TuneAllocatorForDocuments();
  PrintBanner();
  if (!tolva::model::NewConfig()) {
    tolva::helper::ConsoleWrite("configファイルの読み込みに失敗しました。\n");
    return EXIT_SUCCESS;
  }
  return EXIT_SUCCESS;
}
