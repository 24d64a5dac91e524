// `launcher seal` and `launcher open`: the envelope the shell opens, for any file, with the same
// code that `launcher pack` seals the bundle information with.
#include <cstdlib>
#include <iostream>

#include "Commands.h"
#include "Main/AMComm/Encrypt.h"
#include "Main/BuildSettings.h"

namespace launcher {
namespace {

using Main::AMComm::AES;

/// The password from the option, the file's first line, or LAUNCHER_PASSWORD, in that order.
std::optional<std::string> ResolvePassword(const PasswordSource& source, const char* command) {
  if (source.password) return *source.password;
  if (source.passwordFile) {
    const auto bytes = ReadWholeFile(*source.passwordFile);
    if (!bytes) {
      std::cerr << "launcher " << command << ": cannot read the password file " << source.passwordFile->string() << "\n";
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

/// Writes `bytes` to the output file, or to standard output.
void Emit(const std::optional<std::filesystem::path>& out, const std::vector<std::uint8_t>& bytes) {
  if (out) {
    WriteFileAtomically(*out, bytes);
    return;
  }
  std::cout.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::cout.flush();
  if (!std::cout) throw engine::Error("cannot write to standard output");
}

}  // namespace

std::vector<std::uint8_t> SealContent(std::span<const std::uint8_t> content, std::string_view password,
                                      std::span<const std::uint8_t> salt) {
  return AES::EncryptWithAes(content, AES::GetKeyFromPassword(password, salt));
}

int SealCommand(const SealOptions& options) {
  const auto password = ResolvePassword(options.password, "seal");
  const auto salt = ResolveSalt(options.saltHex, "seal");
  if (!password || !salt) return 2;
  const auto content = ReadWholeFile(options.input);
  if (!content) {
    std::cerr << "launcher seal: cannot read " << options.input.string() << "\n";
    return 1;
  }
  if (content->empty()) {
    std::cerr << "launcher seal: " << options.input.string() << " is empty; there is nothing to seal\n";
    return 1;
  }
  Emit(options.out, SealContent(*content, *password, *salt));
  return 0;
}

int OpenCommand(const SealOptions& options) {
  const auto password = ResolvePassword(options.password, "open");
  const auto salt = ResolveSalt(options.saltHex, "open");
  if (!password || !salt) return 2;
  const auto envelope = ReadWholeFile(options.input);
  if (!envelope) {
    std::cerr << "launcher open: cannot read " << options.input.string() << "\n";
    return 1;
  }
  if (envelope->empty()) {
    std::cerr << "launcher open: " << options.input.string() << " is empty, not a sealed file\n";
    return 1;
  }
  std::optional<engine::Bytes> content;
  try {
    content = AES::DecryptWithAes(*envelope, AES::GetKeyFromPassword(*password, *salt));
  } catch (const Main::AMComm::CryptoError& error) {
    std::cerr << "launcher open: " << options.input.string() << " does not open (wrong key or damaged data): " << error.what() << "\n";
    return 1;
  } catch (const engine::Error& error) {
    std::cerr << "launcher open: " << options.input.string() << " is damaged: " << error.what() << "\n";
    return 1;
  }
  if (!content) {
    std::cerr << "launcher open: " << options.input.string() << " does not open with this key (wrong key or not a sealed file)\n";
    return 1;
  }
  Emit(options.out, *content);
  return 0;
}

}  // namespace launcher
