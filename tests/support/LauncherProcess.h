// Runs the host as a tester would: a real process, its exit status and what it prints.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

/// Splits `arguments` at spaces; double quotes keep a word together.
inline std::vector<std::string> Words(const std::string& arguments) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : arguments) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(std::exchange(word, {}));
      any = false;
    } else {
      word.push_back(c);
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

struct LauncherResult {
  int status;          // the exit status, or -1 when the process did not exit normally
  std::string output;  // standard output and standard error together
};

/// Runs `launcher ARGUMENTS` through the shell, with `input` on its standard input and
/// `environment` ("NAME=value ...") in front of it.
inline LauncherResult RunLauncher(const std::string& arguments, const std::string& input = "",
                                  const std::string& environment = "") {
  std::string command = environment + " " + std::string(TESSERA_LAUNCHER) + " " + arguments + " 2>&1";
  if (!input.empty()) command = "printf '%s' '" + input + "' | " + command;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::string output;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

}  // namespace testing_support
