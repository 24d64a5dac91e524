/*
 * Picks a texture for the raw image on the component's own object when it starts. The built-in
 * texture goes in first; then a file in the data folder is preferred to one in the streaming
 * folder, and the platform decides whether and how it is read. The direct path reads, decodes and
 * assigns within `Start`, while the web-request path is a routine that ends in a callback
 * assigning whatever it got. The class-wide background is consulted last, on the paths that have
 * not returned by then.
 */
#include "Main/LoadSteamImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/App.h"
#include "engine/Log.h"
#include "engine/Resources.h"
#include "engine/SceneObject.h"
#include "engine/WebRequest.h"

engine::Ref<engine::Texture2D> LoadSteamImage::backgroundImage;

namespace {

bool FileExists(const std::string& path) {
  // The error-code overload makes a failed lookup, such as one in an unreadable folder, count as
  // no file instead of throwing.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

[[noreturn]] void FileError(const std::string& path, int code) {
  if (code == ENOENT) throw engine::NotFoundError("Could not find file \"" + path + "\"");
  throw engine::Error("Could not read file \"" + path + "\": " + std::strerror(code));
}

// The whole file: reads until every byte of its length is in, since one read may return fewer.
engine::Bytes ReadAll(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FileError(path, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Saved first, since `close` may overwrite `errno`.
    const int code = errno;
    ::close(fd);
    FileError(path, code);
  }
  // The length is fixed here: bytes appended later are not read, and a length of 0 skips the loop.
  engine::Bytes bytes(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A `read` of 0 means end of file and sets no `errno`, so a file that shrank meanwhile gets
      // its own message.
      const int code = got < 0 ? errno : 0;
      ::close(fd);
      if (code != 0) FileError(path, code);
      throw engine::Error("Could not read file \"" + path + "\": it ended before its length");
    }
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

void LoadSteamImage::SetBackgroundImage(engine::Ref<engine::Texture2D> texture2D) {
  backgroundImage = std::move(texture2D);
}

void LoadSteamImage::Start() {
  const std::string dataFile = (engine::App::PersistentDataPath() / kImageFileName).string();
  const std::string streamingFile = engine::App::StreamingAssetsPath().string() + "/" + kImageFileName;

  image = Owner().GetComponent<engine::ui::RawImage>();
  if (!image) return;
  image->color = engine::Color{1.0f, 1.0f, 1.0f, 1.0f};
  image->texture = engine::Resources::LoadTexture(kBuiltInTexture);

  const auto platform = engine::App::Platform();
  auto show = [this](engine::Ref<engine::Texture2D> texture) { image->texture = std::move(texture); };
  if (FileExists(dataFile)) {
    if (platform == engine::RuntimePlatform::IPhonePlayer) {
      LoadByIO(dataFile);
      return;
    }
    if (platform == engine::RuntimePlatform::Android) {
      image->texture = nullptr;
      StartRoutine(LoadStreamingAssets_IEnumerator(dataFile, kTextureWidth, kTextureHeight, show));
      return;
    }
  } else if (FileExists(streamingFile)) {
    if (platform == engine::RuntimePlatform::IPhonePlayer) {
      LoadByIO(streamingFile);
    } else if (platform == engine::RuntimePlatform::Android) {
      image->texture = nullptr;
      StartRoutine(LoadStreamingAssets_IEnumerator(streamingFile, kTextureWidth, kTextureHeight, show));
    }
  }
  // Reached on iOS and Android only without a data-folder file, because those branches return; on
  // other platforms a handed-over background wins whatever files exist.
  if (backgroundImage) image->texture = backgroundImage;
}

void LoadSteamImage::LoadByIO(const std::string& loadpath) {
  engine::Log::Info("load io = " + loadpath);
  const engine::Bytes bytes = ReadAll(loadpath);
  auto texture = engine::Texture2D::Create(kBuiltInTexture, kTextureWidth, kTextureHeight);
  texture->LoadImage(bytes);  // what the decoder leaves is shown, decoded or not
  image->texture = texture;
}

engine::Routine LoadSteamImage::LoadStreamingAssets_IEnumerator(
    std::string name, std::int32_t w, std::int32_t h, std::function<void(engine::Ref<engine::Texture2D>)> callback) {
  // Joining with an absolute `name` discards the folder: "/a" joined with "/b/c.png" gives
  // "/b/c.png", so a full path to the data folder passes through unchanged.
  const engine::Uri uri((engine::App::StreamingAssetsPath() / name).string());
  engine::Log::Info("load background#1 uri = " + uri.ToString());
  const auto request = engine::WebRequest::Get(uri.AbsoluteUri());
  request->SendWebRequest();
  // Named rather than a temporary of the co_await: GCC 12 destroys such temporaries twice.
  engine::WaitUntil completed([request] { return request->IsDone(); });
  co_await completed;
  if (request->Result() == engine::WebRequestResult::Success) {
    auto texture = engine::Texture2D::Create(kBuiltInTexture, w, h);
    if (!request->Data().empty()) {
      texture->LoadImage(request->Data());
      callback(texture);
    } else {
      // With `show` as the callback, none leaves the image without a texture rather than with the
      // built-in one.
      callback(nullptr);
    }
  } else {
    engine::Log::Error(request->Error());
    callback(nullptr);
  }
}
