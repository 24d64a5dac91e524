// Threaded: ThreadSanitizer runs these tests (CTest label "threaded").
#include "engine/WebRequest.h"

#include <gmock/gmock.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "EngineFixture.h"
#include "engine/App.h"
#include "engine/Errors.h"
#include "engine/Time.h"

using namespace engine;
using testing::HasSubstr;

namespace {

class WebRequestTest : public testing_support::EngineTest {
 protected:
  /// Steps frames until the request is done; the frame it completed in.
  std::int64_t StepUntilDone(const WebRequest& request) {
    // The wait is bounded by real time, not by a number of frames, so a request that never
    // completes cannot hang the run. Running out of time is not reported here: the frame count is
    // returned either way, and callers must assert IsDone() themselves.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!request.IsDone() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Step();
    }
    return Time::FrameCount();
  }
};

TEST(UriTest, FilePathsEscapeWhatAUriCannotHoldAndReadBackUnescaped) {
  const Uri uri("/data/app files/beijing#loading01.png");
  EXPECT_EQ(uri.Scheme(), "file");
  EXPECT_EQ(uri.AbsoluteUri(), "file:///data/app%20files/beijing%23loading01.png");
  EXPECT_EQ(uri.ToString(), "file:///data/app files/beijing#loading01.png");
  EXPECT_EQ(Uri("/data/50%\tcut.png").ToString(), "file:///data/50%\tcut.png") << "a control character reads back";
  EXPECT_EQ(Uri("FILE:///x").Scheme(), "file");
  // %2f and %2F both decode to a slash, while %zz is not a hexadecimal escape and stays as
  // written.
  EXPECT_EQ(Uri("file:///a%2fb%2Fc%zz").ToString(), "file:///a/b/c%zz") << "escapes in either case";
  EXPECT_THROW(Uri("relative/path.png"), engine::Error);
  EXPECT_THROW(Uri(""), engine::Error);
}

TEST_F(WebRequestTest, FileUriCompletesOnALaterFrameWithTheWholeBody) {
  std::filesystem::create_directories(App::PersistentDataPath());
  const auto file = App::PersistentDataPath() / "a#b c.bin";
  std::string content(200000, '\0');
  // 7 and 256 share no factor, so the bytes run through all 256 values, zeros and line breaks
  // included. A body cut at a zero byte or altered by text conversion would not compare equal.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // request is sent.
  std::ofstream(file, std::ios::binary) << content;

  auto request = WebRequest::Get(Uri(file.string()).AbsoluteUri());
  request->SendWebRequest();
  // No frame has run since the send, so the request must still be in progress here, however
  // quickly the file could be read.
  EXPECT_FALSE(request->IsDone());
  EXPECT_EQ(request->Result(), WebRequestResult::InProgress);
  const auto sentFrame = Time::FrameCount();
  EXPECT_GT(StepUntilDone(*request), sentFrame);
  ASSERT_TRUE(request->IsDone());
  EXPECT_EQ(request->Result(), WebRequestResult::Success);
  EXPECT_EQ(request->Error(), "");
  EXPECT_EQ(request->Text(), content);
}

TEST_F(WebRequestTest, FailuresCarryTheirErrorText) {
  const struct {
    std::string uri;
    const char* error;
  } cases[] = {
      {Uri((App::PersistentDataPath() / "missing.png").string()).AbsoluteUri(), "missing.png"},
      {Uri(App::PersistentDataPath().string()).AbsoluteUri(), "directory"},
      {"http://example.invalid/x.png", "Unsupported protocol"},
      {"file://otherhost/x.png", "Cannot resolve destination host"},
  };
  for (const auto& c : cases) {
    auto request = WebRequest::Get(c.uri);
    request->SendWebRequest();
    StepUntilDone(*request);
    ASSERT_TRUE(request->IsDone()) << c.uri;
    // A missing file, a directory, an unsupported scheme and a foreign host all give the same
    // result value; only the error text tells them apart.
    EXPECT_EQ(request->Result(), WebRequestResult::ConnectionError) << c.uri;
    EXPECT_THAT(request->Error(), HasSubstr(c.error));
    EXPECT_TRUE(request->Data().empty());
  }
}

}  // namespace
