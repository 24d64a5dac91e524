// One booted engine for a whole benchmark run, on a throw-away app folder.
#pragma once

#include <filesystem>
#include <string>

#include "engine/Engine.h"
#include "engine/Scene.h"

/// The run's engine, created on first use in a fresh folder named `folderName` and kept for the
/// process's life (benchmarks run in any order and must not pay for its start).
inline engine::Engine& BenchEngine(const std::string& folderName) {
  static engine::Engine* engine = [&] {
    const auto folder = std::filesystem::temp_directory_path() / folderName;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    engine::EngineConfig config;
    config.appFolder = folder;
    auto* created = new engine::Engine(config);
    engine::SceneManager::AddToBuild("Bench", {});
    created->Boot();
    return created;
  }();
  return *engine;
}
