// `launcher seal` and `launcher open`: the envelope the shell opens, for any file, with the same
// code that `launcher pack` seals the bundle information with.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>

#include "Commands.h"
#include "Main/AMComm/Encrypt.h"
#include "Main/BuildSettings.h"
#include "Streams.h"
#include "Subcommand.h"

namespace launcher {
namespace {

using Main::AMComm::AES;

/// Where a password comes from: an option, a file (first line), or the environment.
struct PasswordSource {
  std::optional<std::string> password;
  std::optional<std::filesystem::path> passwordFile;
};

struct SealOptions {
  std::filesystem::path input;
  std::optional<std::filesystem::path> out;  // standard output when absent
  PasswordSource password;
  std::optional<std::string> saltHex;  // the built-in salt when absent
};

/// The password from the option, the file's first line, or LAUNCHER_PASSWORD, in that order.
std::string ResolvePassword(const PasswordSource& source) {
  if (source.password) return *source.password;
  if (source.passwordFile) {
    // Only the first line is read, so a FIFO (a password manager's pipe) serves as a file does;
    // an input with no line end soon is no password file.
    constexpr std::size_t kLongestLine = 64 << 10;
    std::string text;
    try {
      InputFile input(*source.passwordFile);
      std::uint8_t chunk[4096];
      while (text.find_first_of("\r\n") == std::string::npos && text.size() <= kLongestLine) {
        const std::size_t n = input.Read(chunk);
        if (n == 0) break;
        text.append(reinterpret_cast<const char*>(chunk), n);
      }
    } catch (const engine::Error&) {
      throw UsageError("cannot read the password file " + source.passwordFile->string());
    }
    const auto end = text.find_first_of("\r\n");
    if (end == std::string::npos && text.size() > kLongestLine)
      throw UsageError("the password file " + source.passwordFile->string() + " has no line end in its first " +
                       SizeText(kLongestLine));
    if (end != std::string::npos) text.resize(end);
    return text;
  }
  if (const char* env = std::getenv("LAUNCHER_PASSWORD")) return std::string(env);
  throw UsageError("no password: give --password, --password-file or LAUNCHER_PASSWORD");
}

/// The salt's bytes from hex digits, or the built-in salt.
std::vector<std::uint8_t> ResolveSalt(const std::optional<std::string>& hex) {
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
  if (!good || salt.size() < 8) throw UsageError("--salt must be at least 16 hex digits, an even number of them");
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

namespace {

void Seal(const SealOptions& options) {
  const auto password = ResolvePassword(options.password);
  const auto salt = ResolveSalt(options.saltHex);
  if (password.empty()) throw UsageError("the password is empty; an envelope under it would open for anyone");
  Content content(options.input, true);
  if (content.Empty()) throw Failure(options.input.string() + " is empty; there is nothing to seal");
  Output out(options.out, 0666, false);
  AES::EncryptStream([&](std::span<std::uint8_t> buffer) { return content.Read(buffer); }, [&] { content.Rewind(); },
                     [&](std::span<const std::uint8_t> bytes) { out.Write(bytes); },
                     AES::GetKeyFromPassword(password, salt));
  out.Commit();
}

void Open(const SealOptions& options) {
  const auto password = ResolvePassword(options.password);
  const auto salt = ResolveSalt(options.saltHex);
  Content envelope(options.input, false);
  const Failure empty(options.input.string() + " is empty, not a sealed file");
  if (envelope.Empty()) throw empty;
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
        AES::GetKeyFromPassword(password, salt));
  } catch (const Main::AMComm::CryptoError& error) {
    throw Failure(options.input.string() + " does not open (wrong key or damaged data): " + error.what());
  } catch (const engine::ArgumentNullError&) {
    if (streamFailure) throw;
    throw empty;  // a stream that had nothing in it
  } catch (const engine::Error& error) {
    if (streamFailure) throw;
    throw Failure(options.input.string() + " is damaged: " + error.what());
  }
  if (!opened) throw Failure(options.input.string() + " does not open with this key (wrong key or not a sealed file)");
  out.Commit();
}

/// The options `seal` and `open` share, into `options`.
void DeclareEnvelopeOptions(CLI::App& command, SealOptions& options) {
  command.footer(
      "A password on the command line is visible to other local users; prefer --password-file or the "
      "LAUNCHER_PASSWORD environment variable (used when neither option is given).");
  command.add_option("input", options.input, "The file to read")->required()->check(CLI::ExistingFile);
  command.add_option("--out,-o", options.out,
                     "The file to write (default: standard output); a link is followed, a device or FIFO written to");
  auto* password = command.add_option("--password", options.password.password, "The password (see below)");
  command.add_option("--password-file", options.password.passwordFile, "A file whose first line is the password")
      ->check(CLI::ExistingFile)
      ->excludes(password);
  command.add_option("--salt", options.saltHex, "The key-derivation salt as hex digits (default: the built-in salt)");
}

Runner DeclareSeal(CLI::App& command) {
  auto options = std::make_shared<SealOptions>();
  DeclareEnvelopeOptions(command, *options);
  return [options] { Seal(*options); };
}

Runner DeclareOpen(CLI::App& command) {
  auto options = std::make_shared<SealOptions>();
  DeclareEnvelopeOptions(command, *options);
  return [options] { Open(*options); };
}

}  // namespace

extern const Subcommand kSeal{"seal", "Seal a file into an envelope under a password", DeclareSeal};
extern const Subcommand kOpen{
    "open", "Open a sealed file; nothing is written unless it opens completely, and a new file is the owner's alone",
    DeclareOpen};

}  // namespace launcher
