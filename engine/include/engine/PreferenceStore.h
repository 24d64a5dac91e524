// Preferences kept across runs: text, integer and float values by key, in one SQLite database.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Export.h"

namespace engine {

/// A durable, crash-safe key-value store; every method is safe to call from any thread.
class TESSERA_ENGINE_API PreferenceStore {
 public:
  /// Opens (creating when absent) the store at `file`; throws engine::Error with SQLite's text when it cannot.
  explicit PreferenceStore(const std::filesystem::path& file);
  /// Closes the store; everything set so far is already on disk.
  ~PreferenceStore();
  PreferenceStore(const PreferenceStore&) = delete;
  PreferenceStore& operator=(const PreferenceStore&) = delete;

  /// Sets `key` to a text value, replacing whatever value and type it held.
  void SetString(std::string_view key, std::string_view value);
  /// The text value of `key`; `defaultValue` when absent or of another type.
  std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
  /// Sets `key` to an integer value, replacing whatever value and type it held.
  void SetInt(std::string_view key, std::int32_t value);
  /// The integer value of `key`; `defaultValue` when absent or of another type.
  std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0) const;
  /// Sets `key` to a float value (NaN and infinities included), replacing whatever value and type it held.
  void SetFloat(std::string_view key, float value);
  /// The float value of `key`; `defaultValue` when absent or of another type.
  float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
  /// Whether `key` holds a value of any type.
  bool HasKey(std::string_view key) const;
  /// Removes `key`; nothing happens when it is absent.
  void DeleteKey(std::string_view key);
  /// Removes every key.
  void DeleteAll();
  /// Makes every write so far durable in the database file itself (each write is durable once it commits; this folds
  /// the log in).
  void Save();

  /// The database file this store keeps its values in.
  const std::filesystem::path& File() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
