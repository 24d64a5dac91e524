// `launcher seal` and `launcher open`: the envelope the shell opens, for any file, with the same
// code that `launcher pack` seals the bundle information with.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

#include "Commands.h"
#include "Main/AMComm/Encrypt.h"
#include "Main/BuildSettings.h"
#include "Streams.h"

namespace launcher {
namespace {

using Main::AMComm::AES;

/// The password from the option, the file's first line, or LAUNCHER_PASSWORD, in that order.
std::optional<std::string> ResolvePassword(const PasswordSource& source, const char* command) {
  if (source.password) return *source.password;
  if (source.passwordFile) {
    const auto bytes = ReadWholeFile(*source.passwordFile);
    if (!bytes) {
      std::cerr << "launcher " << command << ": cannot read the password file " << source.passwordFile->string()
                << "\n";
      return std::nullopt;
    }
    std::string text(bytes->begin(), bytes->end());
    if (const auto end = text.find_first_of("\r\n"); end != std::string::npos) text.resize(end);
    return text;
  }
  if (const char* env = std::getenv("LAUNCHER_PASSWORD")) return std::string(env);
  std::cerr << "launcher " << command << ": no password: give --password, --password-file or LAUNCHER_PASSWORD\n";
  return std::nullopt;
}

/// The salt's bytes from hex digits, or the built-in salt; none (after saying why) when malformed.
std::optional<std::vector<std::uint8_t>> ResolveSalt(const std::optional<std::string>& hex, const char* command) {
  if (!hex) {
    const auto salt = Main::Settings::KeySalt();
    return std::vector<std::uint8_t>(salt.begin(), salt.end());
  }
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> salt;
  bool good = hex->size() % 2 == 0;
  for (std::size_t i = 0; good && i < hex->size(); i += 2) {
    const int high = digit((*hex)[i]), low = digit((*hex)[i + 1]);
    good = high >= 0 && low >= 0;
    salt.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  if (!good || salt.size() < 8) {
    std::cerr << "launcher " << command << ": --salt must be at least 16 hex digits, an even number of them\n";
    return std::nullopt;
  }
  return salt;
}

/// The input's bytes in steps, straight from the file. Input that must be read twice (`again`) but
/// cannot be (a FIFO, a device) is read once into memory.
class Content {
 public:
  Content(const std::filesystem::path& file, bool again) : file_(file) {
    if (file_.Regular() || !again) return;
    held_.emplace();
    std::uint8_t chunk[1 << 16];
    while (const std::size_t n = file_.Read(chunk)) held_->insert(held_->end(), chunk, chunk + n);
  }
  /// Known to be empty (a stream is known only once read).
  bool Empty() const { return held_ ? held_->empty() : file_.Regular() && file_.Size() == 0; }
  std::size_t Read(std::span<std::uint8_t> buffer) {
    if (!held_) return file_.Read(buffer);
    const std::size_t n = std::min(buffer.size(), held_->size() - at_);
    std::memcpy(buffer.data(), held_->data() + at_, n);
    at_ += n;
    return n;
  }
  void Rewind() {
    if (held_)
      at_ = 0;
    else
      file_.Rewind();
  }

 private:
  InputFile file_;
  std::optional<engine::Bytes> held_;
  std::size_t at_ = 0;
};

}  // namespace

std::vector<std::uint8_t> SealContent(std::span<const std::uint8_t> content, std::string_view password,
                                      std::span<const std::uint8_t> salt) {
  return AES::EncryptWithAes(content, AES::GetKeyFromPassword(password, salt));
}

int SealCommand(const SealOptions& options) {
  const auto password = ResolvePassword(options.password, "seal");
  const auto salt = ResolveSalt(options.saltHex, "seal");
  if (!password || !salt) return 2;
  if (password->empty()) {
    std::cerr << "launcher seal: the password is empty; an envelope under it would open for anyone\n";
    return 2;
  }
  Content content(options.input, true);
  if (content.Empty()) {
    std::cerr << "launcher seal: " << options.input.string() << " is empty; there is nothing to seal\n";
    return 1;
  }
  Output out(options.out, 0666, false);
  AES::EncryptStream([&](std::span<std::uint8_t> buffer) { return content.Read(buffer); }, [&] { content.Rewind(); },
                     [&](std::span<const std::uint8_t> bytes) { out.Write(bytes); },
                     AES::GetKeyFromPassword(*password, *salt));
  out.Commit();
  return 0;
}

int OpenCommand(const SealOptions& options) {
  const auto password = ResolvePassword(options.password, "open");
  const auto salt = ResolveSalt(options.saltHex, "open");
  if (!password || !salt) return 2;
  Content envelope(options.input, false);
  auto empty = [&options] {
    std::cerr << "launcher open: " << options.input.string() << " is empty, not a sealed file\n";
    return 1;
  };
  if (envelope.Empty()) return empty();
  // What is opened may be a secret: a new file is the owner's alone, and nothing is shown or put in
  // place before the whole envelope has opened.
  Output out(options.out, 0600, true);
  // A failure to read or write is the host's to report; any other is the envelope's.
  std::exception_ptr streamFailure;
  auto noting = [&streamFailure](auto step) {
    try {
      return step();
    } catch (...) {
      streamFailure = std::current_exception();
      throw;
    }
  };
  bool opened = false;
  try {
    opened = AES::DecryptStream(
        [&](std::span<std::uint8_t> buffer) { return noting([&] { return envelope.Read(buffer); }); },
        [&](std::span<const std::uint8_t> bytes) { noting([&] { out.Write(bytes); }); },
        AES::GetKeyFromPassword(*password, *salt));
  } catch (const Main::AMComm::CryptoError& error) {
    std::cerr << "launcher open: " << options.input.string()
              << " does not open (wrong key or damaged data): " << error.what() << "\n";
    return 1;
  } catch (const engine::ArgumentNullError&) {
    if (streamFailure) throw;
    return empty();  // a stream that had nothing in it
  } catch (const engine::Error& error) {
    if (streamFailure) throw;
    std::cerr << "launcher open: " << options.input.string() << " is damaged: " << error.what() << "\n";
    return 1;
  }
  if (!opened) {
    std::cerr << "launcher open: " << options.input.string()
              << " does not open with this key (wrong key or not a sealed file)\n";
    return 1;
  }
  out.Commit();
  return 0;
}

}  // namespace launcher
