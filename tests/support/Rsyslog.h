// A real rsyslog, started by a test on a loopback port with its own configuration, pid file and
// work folder in a scratch folder: it writes each record it receives to a file, one line each, as
// "SEVERITY HOSTNAME APP-NAME PROCID MSGID STRUCTURED-DATA MESSAGE" (control characters escaped).
// The machine's own syslog is never touched. With TLS, imrelp speaks it through librelp's OpenSSL
// support and imtcp through the "ossl" network stream driver (Debian's rsyslog-openssl).
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FreePort.h"

namespace testing_support {

/// The collector's side of TLS: its certificate and key, the authorities it checks a client's
/// against, and whether it asks every client for one.
struct RsyslogTls {
  std::filesystem::path ca, cert, key;
  bool clientCertificate = false;
};

class Rsyslog {
 public:
  /// `module` is "imrelp" or "imtcp". Not started yet.
  explicit Rsyslog(std::filesystem::path folder, std::string module = "imrelp", std::optional<RsyslogTls> tls = {})
      : folder_(std::move(folder)), module_(std::move(module)), tls_(std::move(tls)), port_(FreePort()) {
    std::filesystem::create_directories(folder_ / "work");
  }
  ~Rsyslog() { Stop(); }
  Rsyslog(const Rsyslog&) = delete;
  Rsyslog& operator=(const Rsyslog&) = delete;

  static bool Available() { return std::filesystem::exists("/usr/sbin/rsyslogd"); }
  /// Whether imtcp can speak TLS here (the "ossl" driver is installed).
  static bool TcpTlsAvailable() {
    for (const char* dir :
         {"/usr/lib/x86_64-linux-gnu/rsyslog", "/usr/lib/aarch64-linux-gnu/rsyslog", "/usr/lib/rsyslog"})
      if (std::filesystem::exists(std::filesystem::path(dir) / "lmnsd_ossl.so")) return true;
    return false;
  }

  int Port() const noexcept { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path Received() const { return folder_ / "received.log"; }

  /// Starts it (again) and waits until it takes connections; false when it did not come up.
  bool Start() {
    const auto config = folder_ / "rsyslog.conf";
    std::string tls, load;
    if (tls_ && module_ == "imrelp") {
      load = " tls.tlslib=\"openssl\"";
      tls = " tls=\"on\" tls.cacert=\"" + tls_->ca.string() + "\" tls.mycert=\"" + tls_->cert.string() +
            "\" tls.myprivkey=\"" + tls_->key.string() + "\"" +
            (tls_->clientCertificate ? " tls.authmode=\"certvalid\"" : "");
    } else if (tls_) {
      tls = " streamDriver.name=\"ossl\" streamDriver.mode=\"1\" streamDriver.authMode=\"" +
            std::string(tls_->clientCertificate ? "x509/certvalid" : "anon") + "\" streamDriver.caFile=\"" +
            tls_->ca.string() + "\" streamDriver.certFile=\"" + tls_->cert.string() + "\" streamDriver.keyFile=\"" +
            tls_->key.string() + "\"";
    }
    std::ofstream(config) << "global(workDirectory=\"" << (folder_ / "work").string() << "\")\n"
                          << "module(load=\"" << module_ << "\"" << load << ")\n"
                          << "input(type=\"" << module_ << "\" port=\"" << port_ << "\" address=\"127.0.0.1\"" << tls
                          << ")\n"
                          << "template(name=\"fields\" type=\"string\" string=\"%syslogseverity% %hostname% "
                             "%app-name% %procid% %msgid% %structured-data% %msg%\\n\")\n"
                          << "*.* action(type=\"omfile\" file=\"" << Received().string() << "\" template=\"fields\")\n"
                          << "template(name=\"stamps\" type=\"string\" string=\"%timereported:::date-unixtimestamp% "
                             "%msgid%\\n\")\n"
                          << "*.* action(type=\"omfile\" file=\"" << (folder_ / "stamps.log").string()
                          << "\" template=\"stamps\")\n";
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string pidFile = (folder_ / "rsyslogd.pid").string();
      const std::string log = (folder_ / "rsyslogd.out").string();
      std::freopen(log.c_str(), "a", stdout);
      std::freopen(log.c_str(), "a", stderr);
      ::execl("/usr/sbin/rsyslogd", "rsyslogd", "-n", "-f", config.c_str(), "-i", pidFile.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 200; ++i) {
      if (Accepts()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  /// Stops it (SIGTERM) and waits for it.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  /// The lines received so far.
  std::vector<std::string> Lines() const { return LinesOf(Received()); }
  /// Each record's time stamp and type, "UNIX-SECONDS MSGID", in the order received.
  std::vector<std::string> Stamps() const { return LinesOf(folder_ / "stamps.log"); }

 private:
  static std::vector<std::string> LinesOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 public:
  /// Waits until `done(lines)` holds, up to `timeout`; the lines then.
  template <class Done>
  std::vector<std::string> WaitFor(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> lines = Lines();
    while (!done(lines) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      lines = Lines();
    }
    return lines;
  }

 private:
  bool Accepts() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  std::filesystem::path folder_;
  std::string module_;
  std::optional<RsyslogTls> tls_;
  int port_;
  pid_t pid_ = -1;
};

}  // namespace testing_support
