// A certificate authority of a test's own, made in a scratch folder with the openssl command line
// (elliptic-curve keys, valid for two days): its certificate, and certificates it issues for a
// name or an address. Nothing here is kept past the test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace testing_support {

class TestAuthority {
 public:
  /// A certificate and its private key, PEM files.
  struct Issued {
    std::filesystem::path cert, key;
  };

  /// Makes the authority `name` in `folder`.
  TestAuthority(std::filesystem::path folder, std::string name) : folder_(std::move(folder)), name_(std::move(name)) {
    std::filesystem::create_directories(folder_);
    Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=" + name_ +
        " -keyout " + Path(name_ + ".key") + " -out " + Ca().string());
  }

  std::filesystem::path Ca() const { return folder_ / (name_ + ".pem"); }

  /// A certificate for `subjectAltName` ("IP:127.0.0.1", "DNS:logs.example"), good for a server
  /// and a client alike.
  Issued Issue(const std::string& name, const std::string& subjectAltName) const {
    const std::string base = name_ + "-" + name;
    std::ofstream(folder_ / (base + ".ext")) << "subjectAltName=" << subjectAltName
                                             << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth,clientAuth\n";
    Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + name + " -keyout " +
        Path(base + ".key") + " -out " + Path(base + ".csr"));
    Run("openssl x509 -req -days 2 -in " + Path(base + ".csr") + " -CA " + Ca().string() + " -CAkey " +
        Path(name_ + ".key") + " -CAcreateserial -extfile " + Path(base + ".ext") + " -out " + Path(base + ".pem"));
    return {folder_ / (base + ".pem"), folder_ / (base + ".key")};
  }

 private:
  std::string Path(const std::string& file) const { return (folder_ / file).string(); }
  static void Run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
  }

  std::filesystem::path folder_;
  std::string name_;
};

}  // namespace testing_support
