// Threaded: threads sharing one store; a writer killed in a child process
#include "engine/PreferenceStore.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Errors.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// SQLite itself, looked up at run time (the engine links it privately), to inspect and prepare
// database files with nothing of the store in between.
class Sqlite {
 public:
  // RTLD_NOW resolves the library's own references at load time, so a broken installation fails
  // here and not in the middle of a test.
  Sqlite() : library_(dlopen("libsqlite3.so.0", RTLD_NOW)) {
    if (!library_) throw std::runtime_error(dlerror());
    // A function that cannot be found throws with its name, so a constructed object has all its
    // pointers set.
    Resolve(open_, "sqlite3_open_v2");
    Resolve(prepare_, "sqlite3_prepare_v2");
    Resolve(step_, "sqlite3_step");
    Resolve(columnText_, "sqlite3_column_text");
    Resolve(finalize_, "sqlite3_finalize");
    Resolve(close_, "sqlite3_close_v2");
    Resolve(errmsg_, "sqlite3_errmsg");
    Resolve(exec_, "sqlite3_exec");
  }
  ~Sqlite() { dlclose(library_); }

  /// Runs every statement of `sql` on `file`; the first column of each row, as text.
  std::vector<std::string> Run(const fs::path& file, const std::string& sql) const {
    sqlite3* db = nullptr;
    open_(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::vector<std::string> rows;
    std::string failure;
    const char* next = sql.c_str();
    // Each prepare compiles one statement and moves `next` to the text after it; the loop ends at
    // the terminating zero or at the first failure.
    while (*next && failure.empty()) {
      sqlite3_stmt* statement = nullptr;
      if (prepare_(db, next, -1, &statement, &next) != SQLITE_OK) {
        failure = errmsg_(db);
        break;
      }
      int result = SQLITE_DONE;
      // Trailing blanks or a comment compile to no statement at all. The loop is then skipped,
      // result stays SQLITE_DONE, and finalizing null does nothing.
      while (statement && (result = step_(statement)) == SQLITE_ROW) {
        const unsigned char* text = columnText_(statement, 0);
        // The text belongs to SQLite only until the next step, so it is copied at once. An SQL
        // NULL becomes an empty string.
        rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
      // The message is copied while the connection is open, because its buffer goes away with it.
      if (result != SQLITE_DONE) failure = errmsg_(db);
      finalize_(statement);
    }
    close_(db);
    // Thrown only after the connection is closed, so a failing statement does not leave the file
    // open or locked.
    if (!failure.empty()) throw std::runtime_error(failure);
    return rows;
  }

  /// Another writer of `file`: holds its write lock until Release().
  class WriteLock {
   public:
    WriteLock(const Sqlite& sqlite, const fs::path& file) : sqlite_(sqlite) {
      // Without the create flag, the file has to exist already.
      sqlite_.open_(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
      // BEGIN IMMEDIATE takes the write lock straight away; a plain BEGIN would wait for the first
      // write and so block nobody.
      if (sqlite_.exec_(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite_.errmsg_(db_));
    }
    ~WriteLock() { Release(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    void Release() {
      // A null handle marks a lock already given up, so an explicit Release followed by the
      // destructor ends the transaction only once.
      if (!db_) return;
      sqlite_.exec_(db_, "COMMIT", nullptr, nullptr, nullptr);
      sqlite_.close_(db_);
      db_ = nullptr;
    }

   private:
    // Held by reference, so the Sqlite object must outlive the lock.
    const Sqlite& sqlite_;
    sqlite3* db_ = nullptr;
  };

 private:
  // dlsym returns an untyped pointer, and the type it is cast to comes from the member being
  // filled.
  template <typename F>
  void Resolve(F& function, const char* name) {
    function = reinterpret_cast<F>(dlsym(library_, name));
    if (!function) throw std::runtime_error(name);
  }

  void* library_;
  // decltype takes each signature from the SQLite header without calling the function, so the
  // types are checked although nothing links against the library.
  decltype(&sqlite3_open_v2) open_ = nullptr;
  decltype(&sqlite3_prepare_v2) prepare_ = nullptr;
  decltype(&sqlite3_step) step_ = nullptr;
  decltype(&sqlite3_column_text) columnText_ = nullptr;
  decltype(&sqlite3_finalize) finalize_ = nullptr;
  decltype(&sqlite3_close_v2) close_ = nullptr;
  decltype(&sqlite3_errmsg) errmsg_ = nullptr;
  decltype(&sqlite3_exec) exec_ = nullptr;
};

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is closed at the end of the statement, so the content can be read back on
// the next line. An existing file is replaced.
void WriteFile(const fs::path& file, const std::string& content) { std::ofstream(file, std::ios::binary) << content; }

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified, so the names are sorted to compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test a new folder of its own and removes it afterwards, so no test sees the files of
// another.
class PreferenceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "prefs-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, hence the writable string.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // Only names the file; whether it gets created is up to the test.
    file_ = folder_ / "prefs.db";
  }
  void TearDown() override {
    std::error_code ignored;
    // One test takes the write permission away from the folder, and nothing could be deleted from
    // it until the owner gets it back. Errors are ignored so that cleaning up does not throw.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder_, ignored);
  }

  fs::path folder_;
  fs::path file_;
};

TEST_F(PreferenceStoreTest, ValuesSurviveReopeningInOneFile) {
  {
    // The block closes this store before the next one opens, so the values checked below come from
    // the file and not from memory.
    PreferenceStore store(file_);
    EXPECT_EQ(store.File(), file_);
    store.SetString("name", "Ada");
    store.SetInt("level", 12);
    store.SetFloat("volume", 0.75f);
  }
  // Once closed, the store leaves no journal or log file next to the database.
  EXPECT_EQ(FileNames(folder_), std::vector<std::string>{"prefs.db"});
  PreferenceStore store(file_);
  EXPECT_EQ(store.GetString("name"), "Ada");
  EXPECT_EQ(store.GetInt("level"), 12);
  EXPECT_EQ(store.GetFloat("volume"), 0.75f);
  EXPECT_TRUE(store.HasKey("level"));
  EXPECT_FALSE(store.HasKey("missing"));
  EXPECT_EQ(store.GetString("missing", "fallback"), "fallback");
  EXPECT_EQ(store.GetInt("missing", -3), -3);
  EXPECT_EQ(store.GetFloat("missing", 2.5f), 2.5f);
  // The defaults a caller gets without naming one.
  EXPECT_EQ(store.GetString("missing"), "");
  EXPECT_EQ(store.GetInt("missing"), 0);
  EXPECT_EQ(store.GetFloat("missing"), 0.0f);
}

TEST_F(PreferenceStoreTest, AKeyAnswersOnlyToItsOwnType) {
  PreferenceStore store(file_);
  store.SetString("s", "7");
  store.SetInt("i", 7);
  store.SetFloat("f", 7.0f);
  EXPECT_EQ(store.GetString("s", "d"), "7");
  // The text "7" is not converted to a number: a key of another type counts as absent and gives
  // the default.
  EXPECT_EQ(store.GetInt("s", -1), -1);
  EXPECT_EQ(store.GetFloat("s", -1.0f), -1.0f);
  EXPECT_EQ(store.GetString("i", "d"), "d");
  EXPECT_EQ(store.GetInt("i", -1), 7);
  EXPECT_EQ(store.GetFloat("i", -1.0f), -1.0f);
  EXPECT_EQ(store.GetString("f", "d"), "d");
  EXPECT_EQ(store.GetInt("f", -1), -1);
  EXPECT_EQ(store.GetFloat("f", -1.0f), 7.0f);

  // Setting another type replaces the value and its type.
  store.SetString("i", "now text");
  EXPECT_EQ(store.GetInt("i", -1), -1);
  EXPECT_EQ(store.GetString("i"), "now text");
  store.SetInt("s", 8);
  // Setting the same key twice must replace the row, not fail on a duplicate key.
  store.SetInt("s", 9);
  EXPECT_EQ(store.GetInt("s"), 9);
  EXPECT_EQ(store.GetString("s", "d"), "d");
}

TEST_F(PreferenceStoreTest, NumbersRoundTripExactly) {
  const std::vector<std::int32_t> ints{0, -1, 1, std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max()};
  // The extremes, a denormal and both infinities must come back as they were, so storing floats as
  // rounded decimal text would fail.
  const std::vector<float> floats{0.0f,
                                  -0.0f,
                                  0.1f,
                                  -1e-30f,
                                  std::numeric_limits<float>::min(),
                                  std::numeric_limits<float>::denorm_min(),
                                  std::numeric_limits<float>::max(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity()};
  {
    PreferenceStore store(file_);
    for (std::size_t i = 0; i < ints.size(); ++i) store.SetInt("i" + std::to_string(i), ints[i]);
    for (std::size_t i = 0; i < floats.size(); ++i) store.SetFloat("f" + std::to_string(i), floats[i]);
    store.SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
  }
  PreferenceStore store(file_);
  // The default of 42 is not in either list, so a lost value cannot pass for a stored one.
  for (std::size_t i = 0; i < ints.size(); ++i) EXPECT_EQ(store.GetInt("i" + std::to_string(i), 42), ints[i]);
  for (std::size_t i = 0; i < floats.size(); ++i) {
    const float stored = store.GetFloat("f" + std::to_string(i), 42.0f);
    EXPECT_EQ(stored, floats[i]) << i;
    // 0.0 and -0.0 compare equal, so the sign is checked apart.
    EXPECT_EQ(std::signbit(stored), std::signbit(floats[i])) << i;
  }
  EXPECT_TRUE(std::isnan(store.GetFloat("nan", 1.0f)));
}

// Rows as a store file holds them, written without the store (a file from an earlier build, a
// tool): the type codes are part of the file, and a value answers only to the getter of its type
// and only when it fits what that getter returns; otherwise the getter's default.
TEST_F(PreferenceStoreTest, StoredRowsAnswerOnlyWhenTheyFit) {
  // The temporary store creates the table and closes at the end of the statement, so the rows
  // below can be inserted from outside.
  PreferenceStore(file_).SetInt("made by the store", 1);
  // The columns are key, type code and value. As the rows below show, code 0 is text, 1 is an int
  // and 2 is a float.
  Sqlite().Run(file_,
               "INSERT INTO prefs VALUES('text', 0, 'x'), ('float', 2, 0.5), ('int max', 1, 2147483647),"
               " ('int min', 1, -2147483648), ('past int max', 1, 2147483648), ('past int min', 1, -2147483649),"
               " ('far past', 1, 9223372036854775807), ('int as text', 1, '5'), ('float as int', 2, 5),"
               " ('text as int', 0, 5)");
  PreferenceStore store(file_);
  const std::pair<const char*, std::int32_t> ints[] = {
      {"int max", std::numeric_limits<std::int32_t>::max()},
      {"int min", std::numeric_limits<std::int32_t>::min()},
      {"past int max", 7},
      {"past int min", 7},
      {"far past", 7},
      {"int as text", 7},
      {"float", 7},
  };
  // 2147483648 is one more than an int can hold. Cutting it to 32 bits would yield the smallest
  // int, so the getter must return its default, 7, instead.
  for (const auto& [key, expected] : ints) EXPECT_EQ(store.GetInt(key, 7), expected) << key;
  EXPECT_EQ(store.GetString("text", "d"), "x");
  EXPECT_EQ(store.GetFloat("float", 7.0f), 0.5f);
  // The code says float but the value is stored as an integer, and both have to agree before the
  // getter answers.
  EXPECT_EQ(store.GetFloat("float as int", 7.0f), 7.0f);
  EXPECT_EQ(store.GetString("text as int", "d"), "d");
}

TEST_F(PreferenceStoreTest, KeysAndValuesAreArbitraryText) {
  // The entries with SQL in them would damage the table if keys or values were pasted into
  // statements. The s suffix keeps the zero byte and what follows it, and the long value is
  // 1048576 characters plus "end".
  const std::vector<std::pair<std::string, std::string>> pairs{
      {"", "value of the empty key"},
      {"empty value", ""},
      {"'; DROP TABLE prefs; --", "'); DELETE FROM prefs; --"},
      {"quotes \" ' `", "\"double\" and 'single'"},
      {"naïve 日本語 🎮", "значение ✓"},
      {"a", "just a"},
      {"a\0b"s, "embedded\0zero"s},
      {"%s%n", "?1 ?2 :name @x $y"},
      {"long", std::string(1 << 20, 'x') + "end"},
  };
  {
    PreferenceStore store(file_);
    for (const auto& [key, value] : pairs) store.SetString(key, value);
  }
  PreferenceStore store(file_);
  for (const auto& [key, value] : pairs) {
    EXPECT_TRUE(store.HasKey(key)) << key;
    EXPECT_EQ(store.GetString(key, "missing"), value) << key;
  }
  // This key lies between the stored "a" and "a\0b", so it would be found by mistake if keys were
  // cut at the zero byte or matched by prefix.
  EXPECT_FALSE(store.HasKey("a\0"s));
}

TEST_F(PreferenceStoreTest, DeletesOneKeyOrAll) {
  {
    PreferenceStore store(file_);
    store.SetString("keep", "k");
    store.SetInt("drop", 1);
    store.DeleteKey("drop");
    // Deleting a key that was never set is not an error.
    store.DeleteKey("never set");
    EXPECT_FALSE(store.HasKey("drop"));
    EXPECT_EQ(store.GetInt("drop", -1), -1);
    EXPECT_EQ(store.GetString("keep"), "k");
  }
  {
    PreferenceStore store(file_);
    // Reopened, so the deletion must have reached the file.
    EXPECT_FALSE(store.HasKey("drop"));
    store.SetFloat("more", 1.0f);
    store.DeleteAll();
    EXPECT_FALSE(store.HasKey("keep"));
    EXPECT_FALSE(store.HasKey("more"));
    // The store remains usable after DeleteAll, and later values are kept.
    store.SetInt("after", 5);
  }
  PreferenceStore store(file_);
  EXPECT_FALSE(store.HasKey("keep"));
  EXPECT_EQ(store.GetInt("after"), 5);
}

TEST_F(PreferenceStoreTest, SaveLeavesEverythingInTheDatabaseFile) {
  PreferenceStore store(file_);
  store.SetString("a", "1");
  store.SetInt("b", 2);
  // The store stays open during the copy, so it is Save, and not closing, that has to bring the
  // values into the main file.
  store.Save();
  // A copy of the database file alone, without the write-ahead log, must hold the values.
  const fs::path copy = folder_ / "copy.db";
  fs::copy_file(file_, copy);
  PreferenceStore copied(copy);
  EXPECT_EQ(copied.GetString("a"), "1");
  EXPECT_EQ(copied.GetInt("b"), 2);
}

TEST_F(PreferenceStoreTest, RefusesAFileThatIsNotAStoreAndLeavesItAlone) {
  std::string binary(4096, '\0');
  // A fixed pattern instead of random bytes. It begins with 11, so it cannot pass for the start of
  // an SQLite file.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 37 + 11);
  const std::vector<std::pair<const char*, std::string>> cases{
      {"a line of text", "this is not a database\n"},
      {"a page of binary", binary},
      {"the magic cut short", "SQLite format 3"},
  };
  for (const auto& [what, content] : cases) {
    SCOPED_TRACE(what);
    WriteFile(file_, content);
    try {
      PreferenceStore store(file_);
      // ADD_FAILURE records the failure and goes on, so the file is still compared below.
      ADD_FAILURE() << "opened";
    } catch (const Error& error) {
      const std::string message = error.what();
      // The message has to give both the reason and the path, so that a user can find the file.
      EXPECT_NE(message.find("not a database"), std::string::npos) << message;
      EXPECT_NE(message.find(file_.string()), std::string::npos) << message;
    }
    // Refusing must not change a single byte of a file that belongs to something else, nor leave
    // another file beside it.
    EXPECT_EQ(ReadFile(file_), content);
    EXPECT_EQ(FileNames(folder_), std::vector<std::string>{"prefs.db"});
  }
}

TEST_F(PreferenceStoreTest, RefusesAStoreFromALaterVersion) {
  // Stands for a file with a newer layout: it has an extra column, and user_version 2 is what
  // marks it.
  Sqlite().Run(file_, "CREATE TABLE prefs(key TEXT PRIMARY KEY, type INTEGER, value, extra); PRAGMA user_version = 2;");
  const std::string before = ReadFile(file_);
  try {
    PreferenceStore store(file_);
    ADD_FAILURE() << "opened";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("later version"), std::string::npos) << error.what();
  }
  // The refused file must stay as it was, so the program that wrote it can still use it.
  EXPECT_EQ(ReadFile(file_), before);
}

TEST_F(PreferenceStoreTest, AnEmptyFileBecomesAStore) {
  // SQLite treats a file of length zero as a new, empty database, so it is not refused like other
  // foreign content.
  WriteFile(file_, "");
  PreferenceStore(file_).SetInt("x", 1);
  EXPECT_EQ(PreferenceStore(file_).GetInt("x"), 1);
}

TEST_F(PreferenceStoreTest, ReportsPathsItCannotOpen) {
  WriteFile(folder_ / "plain-file", "x");
  fs::create_directory(folder_ / "a-folder");
  // Three ways to fail: the parent folder does not exist, the parent is a plain file, and the path
  // itself is a folder.
  const std::vector<fs::path> paths{folder_ / "missing" / "prefs.db", folder_ / "plain-file" / "prefs.db",
                                    folder_ / "a-folder"};
  for (const fs::path& path : paths) {
    SCOPED_TRACE(path.string());
    try {
      PreferenceStore store(path);
      ADD_FAILURE() << "opened";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()),
                "PreferenceStore: cannot open '" + path.string() + "': unable to open database file");
    }
  }
  // The store must not create missing parent folders on its way to failing.
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

// Permissions do not bind root, so as root the store is opened by a child that has given its
// rights up for those of an unprivileged user; either way nobody may write in the folder.
TEST_F(PreferenceStoreTest, ReportsAReadOnlyFolder) {
  // Reading and entering stay allowed for everyone, so only the missing write permission can be
  // the cause of the failure.
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // Carries the child's outcome back, since memory is not shared after fork.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeEnds[0]);
    constexpr uid_t kNobody = 65534;
    // The order matters: once the user id is given up, the process may no longer change its
    // groups. Exit code 2 tells the parent that a step failed.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
    std::string outcome = "opened";
    try {
      PreferenceStore store(file_);
    } catch (const Error& error) {
      outcome = error.what();
    }
    const bool sent = write(pipeEnds[1], outcome.data(), outcome.size()) == static_cast<ssize_t>(outcome.size());
    // _exit ends the child without running the rest of the test program, whose TearDown would
    // delete the folder under the parent.
    _exit(sent ? 0 : 1);
  }
  // The parent's copy of the write end must be closed, or read would wait forever for an end of
  // file.
  close(pipeEnds[1]);
  std::string outcome;
  char buffer[512];
  // Reads until the child closes its end. This comes before waitpid, so the child cannot hang on a
  // full pipe.
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    outcome.append(buffer, static_cast<std::size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not give up its rights";
  EXPECT_EQ(outcome, "PreferenceStore: cannot open '" + file_.string() + "': unable to open database file");
  // The failed attempt must not leave a file behind.
  EXPECT_TRUE(FileNames(folder_).empty());
}

TEST_F(PreferenceStoreTest, ThreadsShareOneStore) {
  PreferenceStore store(file_);
  constexpr int kThreads = 4;
  constexpr int kWrites = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, because the loop changes it while the thread is running.
    threads.emplace_back([&store, t] {
      for (int i = 0; i < kWrites; ++i) {
        const std::string key = std::to_string(t) + "/" + std::to_string(i);
        store.SetInt(key, t * 1000 + i);
        // No other thread writes this key, so the thread must read back its own value at once.
        // Thread 3 in round 7 stores 3007, and no two keys share a value.
        if (store.GetInt(key, -1) != t * 1000 + i) ADD_FAILURE() << key;
        // All threads compete for this one key.
        store.SetString("shared", key);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kWrites; ++i)
      EXPECT_EQ(store.GetInt(std::to_string(t) + "/" + std::to_string(i)), t * 1000 + i);
  }
  const std::string shared = store.GetString("shared");
  // Which thread wrote last is open, but the last write of each one ends in "/19", so the final
  // value must as well.
  EXPECT_TRUE(shared.ends_with("/" + std::to_string(kWrites - 1))) << shared;
}

// Another program (a second process of the game, a tool) writing at the same moment makes a
// setter wait for its turn, not fail.
TEST_F(PreferenceStoreTest, AWriteWaitsForAnotherWriterToFinish) {
  PreferenceStore store(file_);
  store.SetInt("x", 1);
  // Declared before the lock and therefore destroyed after it, as the lock uses its functions.
  const Sqlite sqlite;
  Sqlite::WriteLock other(sqlite, file_);
  std::thread release([&other] {
    // Long enough for the setter below to run into the lock while it is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    other.Release();
  });
  EXPECT_NO_THROW(store.SetInt("x", 2));
  // Joined before the read, and before `other` goes out of scope while the thread might still use
  // it.
  release.join();
  EXPECT_EQ(store.GetInt("x"), 2);
}

// A value long enough to span several database pages, so a torn write would show.
std::string RoundText(std::int32_t round) {
  // Round 1 is 9000 times 'b' and then "1". The letters repeat after 26 rounds, but the number at
  // the end still tells the rounds apart.
  return std::string(9000, static_cast<char>('a' + round % 26)) + std::to_string(round);
}

// A child process writes "a", then "text", then "b" for rounds 1, 2, ... and reports each round
// it has finished; it is killed mid-write. Every commit it reported must have survived, and what
// it was writing is either there whole or not at all.
TEST_F(PreferenceStoreTest, SurvivesAWriterKilledMidWrite) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeEnds[0]);
    try {
      PreferenceStore store(file_);
      // Has no end of its own: only the signal, an exception or a failed write stops the child.
      for (std::int32_t round = 1;; ++round) {
        store.SetInt("a", round);
        store.SetString("text", RoundText(round));
        store.SetInt("b", round);
        // Sent only after all three values are set, so a reported round is a promise that its data
        // is stored. Writes this small reach a pipe whole, so the parent does not read half a
        // number.
        if (write(pipeEnds[1], &round, sizeof round) != sizeof round) break;
      }
    } catch (...) {
    }
    // Reached only if the writer fails by itself; the parent then sees a normal exit instead of a
    // signal.
    _exit(1);
  }
  close(pipeEnds[1]);

  std::int32_t reported = 0;
  // Each round commits three times; a slow disk on a loaded machine may take seconds for five.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (reported < 5 && std::chrono::steady_clock::now() < deadline) {
    // Waiting at most 50 ms at a time lets the loop check the deadline even when nothing arrives.
    pollfd ready{pipeEnds[0], POLLIN, 0};
    if (poll(&ready, 1, 50) == 1 && read(pipeEnds[0], &reported, sizeof reported) != sizeof reported) break;
  }
  // SIGKILL cannot be caught, so the child gets no chance to finish a write or close the database.
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
  // Reads the rounds reported between the last read and the kill, so `reported` is the last one
  // the child finished sending. The loop ends because no process holds the write end any more.
  for (std::int32_t round = 0; read(pipeEnds[0], &round, sizeof round) == sizeof round;) reported = round;
  close(pipeEnds[0]);
  ASSERT_GE(reported, 5) << "the writer made too little progress";

  // Checked with plain SQLite before the store opens the file, so that nothing the store does at
  // opening can hide damage.
  EXPECT_EQ(Sqlite().Run(file_, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  PreferenceStore store(file_);
  const std::int32_t a = store.GetInt("a", -1);
  const std::int32_t b = store.GetInt("b", -1);
  const std::string text = store.GetString("text");
  // a is written first in a round, so it may be one ahead of the last report but never behind it.
  EXPECT_TRUE(a == reported || a == reported + 1) << "a " << a << ", reported " << reported;
  EXPECT_TRUE(b == a || b == a - 1) << "a " << a << ", b " << b;
  // The order of writing is a, text, b. Killed after a = 8, the file holds a 8, text 7 and b 7;
  // killed one step later, text is 8 as well. If b has caught up with a, the text must be from
  // that same round.
  EXPECT_TRUE(text == RoundText(a) || (b < a && text == RoundText(a - 1))) << "a " << a << ", b " << b;
}

}  // namespace
}  // namespace engine
