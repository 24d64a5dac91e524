// A running engine on a fresh app folder, and a log recorder, for tests of anything that needs one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Scene.h"

namespace testing_support {

/// A folder below the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::random_device device;
    path_ = std::filesystem::temp_directory_path() /
            ("tessera-test-" + std::to_string(device()) + std::to_string(device()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// The whole content of a file as text; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct LogEntry {
  std::string condition;
  std::string stack;
  engine::LogType type;
};

/// Every log entry written while it lives.
class LogRecorder {
 public:
  LogRecorder()
      : connection_(engine::Log::Subscribe([this](const std::string& c, const std::string& s, engine::LogType t) {
          entries.push_back({c, s, t});
        })) {}
  std::vector<LogEntry> entries;
  std::vector<std::string> Conditions() const {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.condition);
    return out;
  }
  std::vector<std::string> OfType(engine::LogType type) const {
    std::vector<std::string> out;
    for (const auto& e : entries)
      if (e.type == type) out.push_back(e.condition);
    return out;
  }

 private:
  engine::Connection connection_;
};

/// An engine with two empty scenes, "Boot" (index 0) and "Second" (index 1), booted.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::EngineConfig config;
    config.appFolder = dir.Path();
    engine_ = std::make_unique<engine::Engine>(config);
    engine::SceneManager::AddToBuild("Boot", {});
    engine::SceneManager::AddToBuild("Second", {});
    engine_->Boot();
  }
  void TearDown() override { engine_.reset(); }
  engine::Engine& Engine() { return *engine_; }
  void Step(int frames = 1, float dt = 0.1f) {
    for (int i = 0; i < frames; ++i) engine_->Step(dt);
  }

  TempDir dir;
  LogRecorder log;
  std::unique_ptr<engine::Engine> engine_;
};

}  // namespace testing_support
