// Reading documents ahead on a second thread: every document in order with
// its own failure, inline for short lists, and an early stop that does not
// wait for the rest.
#include "model/document_prefetch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/failing_env.h"
#include "support/model_fixture.h"

namespace tolva::model {
namespace {

using testing::FailingReadEnv;
using testing::WriteWholeFile;

class DocumentPrefetchTest : public testing::ModelTest {
 protected:
  // `count` paths; document i holds "doc i" except the missing one (#13).
  std::vector<std::string> MakeDocuments(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      paths.push_back(HomePath("doc-" + std::to_string(i)));
      if (i != 13) WriteWholeFile(paths.back(), "doc " + std::to_string(i));
    }
    return paths;
  }
};

TEST_F(DocumentPrefetchTest, GivesEveryDocumentInOrderWithItsOwnFailure) {
  for (int count : {20, 64, 65, 300}) {  // inline, and read ahead over several batches
    SCOPED_TRACE(count);
    const std::vector<std::string> paths = MakeDocuments(count);
    const int failing = count - 2;
    FailingReadEnv env(helper::CurrentEnv(), paths[failing], EIO);
    helper::ScopedEnvOverride use(env);
    DocumentPrefetcher documents(paths);
    for (int i = 0; i < count; ++i) {
      Result<std::string_view> content = documents.Next();
      if (i == 13) {
        ASSERT_FALSE(content.has_value());
        EXPECT_TRUE(content.error().IsNotFound());
      } else if (i == failing) {
        ASSERT_FALSE(content.has_value());
        EXPECT_EQ(content.error().code(), ErrorCode::kIOError);
      } else {
        ASSERT_TRUE(content.has_value()) << i;
        EXPECT_EQ(*content, "doc " + std::to_string(i));
      }
    }
  }
}

TEST_F(DocumentPrefetchTest, StoppingEarlyEndsTheReader) {
  const std::vector<std::string> paths = MakeDocuments(1000);
  for (int taken : {0, 1, 100}) {
    DocumentPrefetcher documents(paths);
    for (int i = 0; i < taken; ++i) ASSERT_EQ(documents.Next().has_value(), i != 13);
  }  // each destructor returns without reading the rest
}

}  // namespace
}  // namespace tolva::model
