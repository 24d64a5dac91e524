// The preference store is one SQLite database with one table of (key, type, value).
//
// Durability: the database runs in WAL mode with synchronous=FULL, so each write is one
// transaction whose commit is on disk before the setter returns. NORMAL would keep the store
// consistent too, but a power cut could roll back commits the game was already told had
// succeeded; FULL costs one fsync of the log per commit, fewer than a rollback journal needs.
// Every write is a single statement, which SQLite runs as its own transaction: it lands whole
// or not at all. Save() folds the log into the database file, so the file alone holds it all.
//
// Opening reads before it writes: a file that is not a database fails on the first read, before
// anything could touch its bytes.
#include "engine/PreferenceStore.h"

#include <sqlite3.h>

#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "engine/Errors.h"

namespace engine {
namespace {

// Bumped when the table changes shape; a store from a later version is refused, not rewritten.
constexpr int kSchemaVersion = 1;

// The type recorded beside each value; a getter of another type answers with its default.
enum class ValueType : int { Text = 0, Int = 1, Float = 2 };

// The statements a store keeps prepared for its whole life.
constexpr const char* kSelectSql = "SELECT type, value FROM prefs WHERE key = ?1";
constexpr const char* kUpsertSql = "INSERT OR REPLACE INTO prefs(key, type, value) VALUES(?1, ?2, ?3)";
constexpr const char* kDeleteSql = "DELETE FROM prefs WHERE key = ?1";
constexpr const char* kDeleteAllSql = "DELETE FROM prefs";
constexpr const char* kCheckpointSql = "PRAGMA wal_checkpoint(TRUNCATE)";

// A kept statement in use: resets it and drops its bindings on every way out, so it holds no
// read lock and no pointer into the caller's strings once the call returns.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
  ~StatementUse() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  sqlite3_stmt* statement_;
};

struct Finalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
struct Close {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, Finalize>;

// An empty string_view may carry a null pointer, which SQLite would bind as NULL, not "".
int BindText(sqlite3_stmt* statement, int index, std::string_view text) {
  return sqlite3_bind_text64(statement, index, text.empty() ? "" : text.data(), text.size(), SQLITE_STATIC,
                             SQLITE_UTF8);
}

}  // namespace

struct PreferenceStore::Impl {
  std::filesystem::path file;
  // Declared before the statements, so it closes after they are finalized.
  std::unique_ptr<sqlite3, Close> connection;
  sqlite3* db = nullptr;
  StatementPtr select, upsert, remove, removeAll, checkpoint;
  std::mutex mutex;

  [[noreturn]] void Fail(std::string_view doing) const {
    throw Error("PreferenceStore: cannot " + std::string(doing) + " '" + file.string() +
                "': " + (db ? sqlite3_errmsg(db) : "out of memory"));
  }

  void Exec(const char* sql, std::string_view doing) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(doing);
  }

  // The first read of the file: where a file that is not a database is found out.
  int ReadUserVersion() {
    const StatementPtr statement = Prepare("PRAGMA user_version", "open");
    if (sqlite3_step(statement.get()) != SQLITE_ROW) Fail("open");
    return sqlite3_column_int(statement.get(), 0);
  }

  void CreateSchema() {
    const char* sql =
        "BEGIN IMMEDIATE;"
        "CREATE TABLE IF NOT EXISTS prefs("
        "  key TEXT PRIMARY KEY NOT NULL,"
        "  type INTEGER NOT NULL CHECK(type IN (0, 1, 2)),"
        "  value) WITHOUT ROWID;"
        "PRAGMA user_version = 1;"
        "COMMIT;";
    static_assert(kSchemaVersion == 1, "the schema text sets user_version");
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      const std::string message = sqlite3_errmsg(db);
      if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw Error("PreferenceStore: cannot create the store in '" + file.string() + "': " + message);
    }
  }

  StatementPtr Prepare(const char* sql, std::string_view doing) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) Fail(doing);
    return StatementPtr(statement);
  }

  void Open() {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int opened = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    connection.reset(db);
    if (opened != SQLITE_OK) Fail("open");
    sqlite3_busy_timeout(db, 5000);

    const int version = ReadUserVersion();
    if (version > kSchemaVersion) {
      throw Error("PreferenceStore: cannot open '" + file.string() + "': it was written by a later version (schema " +
                  std::to_string(version) + ")");
    }
    // A file system without shared memory keeps the rollback journal; synchronous=FULL makes that durable too.
    Exec("PRAGMA journal_mode = WAL", "open");
    Exec("PRAGMA synchronous = FULL", "open");
    if (version < kSchemaVersion) CreateSchema();

    select = Prepare(kSelectSql, "prepare statements for");
    upsert = Prepare(kUpsertSql, "prepare statements for");
    remove = Prepare(kDeleteSql, "prepare statements for");
    removeAll = Prepare(kDeleteAllSql, "prepare statements for");
    checkpoint = Prepare(kCheckpointSql, "prepare statements for");
  }

  // Runs a bound write statement to completion.
  void Write(sqlite3_stmt* statement, int bound, std::string_view doing) {
    if (bound != SQLITE_OK || sqlite3_step(statement) != SQLITE_DONE) Fail(doing);
  }

  template <typename Bind>
  void Set(std::string_view key, ValueType type, Bind bindValue) {
    std::lock_guard lock(mutex);
    sqlite3_stmt* statement = upsert.get();
    StatementUse use(statement);
    int bound = BindText(statement, 1, key);
    if (bound == SQLITE_OK) bound = sqlite3_bind_int(statement, 2, static_cast<int>(type));
    if (bound == SQLITE_OK) bound = bindValue(statement, 3);
    Write(statement, bound, "write to");
  }

  // Calls `read(statement)` on the key's row when it holds a value of `type`; false otherwise.
  template <typename Read>
  bool Get(std::string_view key, ValueType type, Read read) {
    std::lock_guard lock(mutex);
    sqlite3_stmt* statement = select.get();
    StatementUse use(statement);
    if (BindText(statement, 1, key) != SQLITE_OK) Fail("read from");
    const int result = sqlite3_step(statement);
    if (result == SQLITE_DONE) return false;
    if (result != SQLITE_ROW) Fail("read from");
    if (sqlite3_column_int(statement, 0) != static_cast<int>(type)) return false;
    return read(statement);
  }
};

PreferenceStore::PreferenceStore(const std::filesystem::path& file) : impl_(std::make_unique<Impl>()) {
  impl_->file = file;
  impl_->Open();
}

PreferenceStore::~PreferenceStore() = default;

void PreferenceStore::SetString(std::string_view key, std::string_view value) {
  impl_->Set(key, ValueType::Text,
             [value](sqlite3_stmt* statement, int index) { return BindText(statement, index, value); });
}

std::string PreferenceStore::GetString(std::string_view key, std::string_view defaultValue) const {
  std::string value;
  const bool found = impl_->Get(key, ValueType::Text, [&value](sqlite3_stmt* statement) {
    if (sqlite3_column_type(statement, 1) != SQLITE_TEXT) return false;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    value.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, 1)));
    return true;
  });
  return found ? value : std::string(defaultValue);
}

void PreferenceStore::SetInt(std::string_view key, std::int32_t value) {
  impl_->Set(key, ValueType::Int,
             [value](sqlite3_stmt* statement, int index) { return sqlite3_bind_int(statement, index, value); });
}

std::int32_t PreferenceStore::GetInt(std::string_view key, std::int32_t defaultValue) const {
  std::int32_t value = 0;
  const bool found = impl_->Get(key, ValueType::Int, [&value](sqlite3_stmt* statement) {
    if (sqlite3_column_type(statement, 1) != SQLITE_INTEGER) return false;
    const sqlite3_int64 stored = sqlite3_column_int64(statement, 1);
    if (stored < std::numeric_limits<std::int32_t>::min() || stored > std::numeric_limits<std::int32_t>::max()) {
      return false;
    }
    value = static_cast<std::int32_t>(stored);
    return true;
  });
  return found ? value : defaultValue;
}

void PreferenceStore::SetFloat(std::string_view key, float value) {
  impl_->Set(key, ValueType::Float, [value](sqlite3_stmt* statement, int index) {
    return sqlite3_bind_double(statement, index, static_cast<double>(value));
  });
}

float PreferenceStore::GetFloat(std::string_view key, float defaultValue) const {
  float value = 0.0f;
  const bool found = impl_->Get(key, ValueType::Float, [&value](sqlite3_stmt* statement) {
    switch (sqlite3_column_type(statement, 1)) {
      case SQLITE_FLOAT: value = static_cast<float>(sqlite3_column_double(statement, 1)); return true;
      case SQLITE_NULL:  // SQLite stores NaN as NULL.
        value = std::numeric_limits<float>::quiet_NaN();
        return true;
      default: return false;
    }
  });
  return found ? value : defaultValue;
}

bool PreferenceStore::HasKey(std::string_view key) const {
  std::lock_guard lock(impl_->mutex);
  sqlite3_stmt* statement = impl_->select.get();
  StatementUse use(statement);
  if (BindText(statement, 1, key) != SQLITE_OK) impl_->Fail("read from");
  const int result = sqlite3_step(statement);
  if (result != SQLITE_ROW && result != SQLITE_DONE) impl_->Fail("read from");
  return result == SQLITE_ROW;
}

void PreferenceStore::DeleteKey(std::string_view key) {
  std::lock_guard lock(impl_->mutex);
  sqlite3_stmt* statement = impl_->remove.get();
  StatementUse use(statement);
  impl_->Write(statement, BindText(statement, 1, key), "delete from");
}

void PreferenceStore::DeleteAll() {
  std::lock_guard lock(impl_->mutex);
  StatementUse use(impl_->removeAll.get());
  impl_->Write(impl_->removeAll.get(), SQLITE_OK, "delete from");
}

void PreferenceStore::Save() {
  std::lock_guard lock(impl_->mutex);
  sqlite3_stmt* statement = impl_->checkpoint.get();
  StatementUse use(statement);
  // The row reports whether a reader kept the checkpoint from finishing; the commits are durable either way.
  int result = sqlite3_step(statement);
  while (result == SQLITE_ROW) result = sqlite3_step(statement);
  if (result != SQLITE_DONE) impl_->Fail("save");
}

const std::filesystem::path& PreferenceStore::File() const noexcept { return impl_->file; }

}  // namespace engine
