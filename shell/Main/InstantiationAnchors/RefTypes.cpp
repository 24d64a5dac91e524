/*
 * Compiles the JSON conversions of the listed record types into the shell, then uses containers,
 * tuples, comparers and wait objects in routines that mostly discard their results. The explicit
 * instantiations exist whether or not a routine runs. The start callback logs the type list and is
 * then ended by the refused clone. `DD` leads to the two tuple routines, which search the loaded
 * runtime modules for their item types and turn failures into warnings. `Main_1` stands apart: it
 * blocks its caller on a promise that a coroutine started on the worker pool fulfils.
 */
#include "Main/InstantiationAnchors/RefTypes.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <numeric>
#include <optional>
#include <span>

#include "Main/InstantiationAnchors/AotInstances.h"
#include "Main/InstantiationAnchors/DummyCancelable.h"
#include "Main/InstantiationAnchors/MyComparer.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/PreferenceStore.h"
#include "engine/Routine.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/WorkerPool.h"
#include "runtime/Runtime.h"

// Emits both directions for one type, text to value and value to text. The header declares the
// same pair `extern` from the same list, so a type added to that list is declared and defined
// together.
#define TESSERA_ANCHOR_JSON(type)                                          \
  template type engine::JsonMapper::ToObject<type>(std::string_view text); \
  template std::string engine::JsonMapper::ToJson<type>(const type& value);
TESSERA_ANCHOR_JSON_TYPES(TESSERA_ANCHOR_JSON)
#undef TESSERA_ANCHOR_JSON

using namespace Main::InstantiationAnchors;

namespace {

/// The hot-update runtime's name, as the greeting spells it.
constexpr std::string_view kRuntimeName = "Tessera Runtime";
/// The module the engine puts the app's own scripts in: here, the shell's.
constexpr std::string_view kDefaultScriptModule = "Main";

/// An asynchronous method's result type that is an enumeration.
enum class IntEnum : std::int32_t { A = 0, B = 1 };

/// The state machine type of the builder anchors; never meant to run.
class MyStateMachine {
 public:
  void MoveNext() { throw engine::Error("The method or operation is not implemented."); }
  void SetStateMachine() { throw engine::Error("The method or operation is not implemented."); }
};

// An `exception_ptr` cannot be read directly, so it is rethrown and caught by type. The pointer
// must not be null; the callers here pass `std::current_exception()` from inside a catch block,
// where there is one.
std::string MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& known) {
    return known.what();
  } catch (...) {
    return "unknown error";
  }
}

// The opening bracket already makes the length 1, so a length above 1 means that a name has been
// written: handles named "a" and "b" give "[a, b]", and no handles give "[]".
std::string ToText(const std::vector<TypeHandle>& types) {
  std::string text = "[";
  for (const auto& handle : types) text += (text.size() > 1 ? ", " : "") + handle.name;
  return text + "]";
}

// The argument carries no data; it only lets the compiler deduce the pack. A braced list is
// evaluated from left to right, so the handles keep the order of the type list.
template <class... T>
std::vector<TypeHandle> HandlesOf(aot::TypeList<T...>) {
  return {HandleOf<T>()...};
}

/// A tuple over types that only a loaded module knows: its values type-erased, its type named.
struct ErasedTuple {
  // Text put together by `TupleFactory::Create`; no C++ type of that name has to exist.
  std::string typeName;
  // Entries may be null, as the first and third are in `ForceVorluxTupleInstantiation`.
  std::vector<AnyObject> items;
};

/// The tuple factory of module types: `Create` makes tuples of one to three items.
struct TupleFactory {
  static constexpr std::string_view kCreate = "Create";
  /// The name of the `Create` that takes these parameter types, or none.
  static std::optional<std::string_view> GetMethod(std::string_view name, std::span<const std::string> parameterTypes) {
    // Only the method name and the number of parameters decide: one to three types are accepted,
    // none or four are not. The type names themselves are not looked at.
    if (name != kCreate || parameterTypes.empty() || parameterTypes.size() > 3) return std::nullopt;
    return kCreate;
  }
  // The name comes from `itemTypes` alone: "A" and "B" give "std::tuple<A, B>". The number of
  // items is not compared with the number of types, so the caller must pass matching lists.
  static ErasedTuple Create(std::span<const std::string> itemTypes, std::vector<AnyObject> items) {
    std::string name = "std::tuple<";
    for (std::size_t i = 0; i < itemTypes.size(); ++i) name += (i ? ", " : "") + itemTypes[i];
    return {name + ">", std::move(items)};
  }
};

// Follows the spelling that `TypeName` gives a function without a result: "X" becomes
// "std::function<void(X)>".
std::string ActOf(std::string_view type) { return "std::function<void(" + std::string(type) + ")>"; }

// Carries the outcome of a coroutine over to a thread that blocks on a future. The task is taken
// by value, so it lives in this coroutine's frame across the wait. The promise is only referenced
// and must stay alive until it has been set.
engine::Task AwaitThenSignal(engine::Task task, std::promise<void>& finished) {
  try {
    co_await task;
    finished.set_value();
  } catch (...) {
    // Hands the error to the waiting side. Without this the promise would stay unset and the
    // `done.get()` in `Main_1` would never return.
    finished.set_exception(std::current_exception());
  }
}

// `TestAsync3` returns void and so cannot use `co_await` itself; the part that waits sits in this
// coroutine.
engine::Task TestAsync3Body() {
  engine::Log::Info("async task 1");
  co_await engine::WorkerPool::Delay(std::chrono::milliseconds(10));
  engine::Log::Info("async task 2");
}

}  // namespace

engine::Task RefTypes::DD() {
  auto& preferences = engine::Engine::Current().Preferences();
  preferences.SetInt("", 1);
  preferences.GetInt("", 1);
  preferences.HasKey("");
  preferences.GetString("", "");
  preferences.SetString("", "");

  // The engine loads scenes only by a name in the build list: the empty one is refused in the log.
  engine::SceneManager::LoadScene("");
  engine::SceneManager::GetSceneByName("");

  std::unordered_map<std::int32_t, bool> first, second;
  // Each set below goes through insert, lookup and erase with the same value, so it is empty again
  // afterwards.
  std::unordered_set<std::int64_t> longs;
  longs.insert(0);
  longs.contains(0);
  longs.erase(0);
  std::unordered_set<std::int32_t> ints;
  ints.insert(0);
  ints.contains(0);
  ints.erase(0);
  std::unordered_set<std::string> texts;
  texts.insert("");
  texts.contains("");
  texts.erase("");
  std::unordered_set<AnyObject> objects;
  // Objects are hashed by address, so lookup and erase must use the very pointer that was
  // inserted; a second `make_shared<int>(i)` with an equal number would not be found.
  for (int i = 0; i < 3; ++i) {
    auto object = std::make_shared<int>(i);
    objects.insert(object);
    objects.contains(object);
    objects.erase(object);
  }

  // From here on a failure becomes a warning instead of failing the task. The two routines called
  // below catch their own errors in the same way.
  try {
    const std::function<void(AnyObject)> ignoreObject = [](const AnyObject&) {};
    const std::function<void(AnyValue)> ignoreValue = [](const AnyValue&) {};
    // The third item hides a whole `std::function` behind an object reference, so the tuple's type
    // is simply three `AnyObject`, which is also an entry of `GetTypesOrder`.
    auto tuple1 = std::make_tuple(AnyObject(std::make_shared<int>(0)), AnyObject(std::make_shared<int>(0)),
                                  AnyObject(std::make_shared<std::function<void(AnyObject)>>(ignoreObject)));
    const DisposableRef cancelable = std::make_shared<DummyCancelable>();
    auto tuple2 = std::make_tuple(cancelable, AnyValue(std::chrono::system_clock::time_point{}), ignoreValue);
    // `make_tuple` drops the const of the locals, so this has exactly the type of the
    // `GetTypesOrder` entry with `DisposableRef`, `AnyObject` and `act<AnyObject>`. Its readable
    // name is "std::tuple<disposable, object, std::function<void(object)>>".
    auto tuple3 = std::make_tuple(cancelable, AnyObject(std::make_shared<int>(0)), ignoreObject);
    engine::Log::Info("强制实例化Vorlux相关Tuple: " + TypeNameOf<decltype(tuple2)>() + ", " +
                      TypeNameOf<decltype(tuple3)>());
    ForceVorluxTupleInstantiation();
    CreateVorluxTupleByReflection();
    engine::Log::Info("System.Tuple AOT引用完成: " + TypeNameOf<decltype(tuple1)>());
  } catch (...) {
    engine::Log::Warning("System.Tuple AOT引用异常（正常）: " + MessageOf(std::current_exception()));
  }
  co_return;
}

void RefTypes::Start() {
  engine::Log::Info(ToText(GetTypes()));
  // Cloning no object: the empty handle refuses it, which ends the start callback here.
  engine::Instantiate(*engine::Ref<engine::SceneObject>());
  RefJsonMapper();
  RefAOTGenericReferences();
  DD();
}

// The names are built anew on each call. Handles are not unique: the map from string to
// `list<int32_t>`, for one, stands in the list twice, and both places are kept.
std::vector<TypeHandle> RefTypes::GetTypes() { return HandlesOf(aot::GetTypesOrder{}); }

// Results are discarded. The first conversion that throws skips those after it, and the warning
// text calls that outcome normal. The conversions stay compiled in either way, through the
// instantiations at the top.
void RefTypes::RefJsonMapper() {
  const std::string library(JsonMapper::kName);
  try {
    JsonMapper::ToObject<ServerPlayerInfoList>("");
    JsonMapper::ToObject<loginAccount>("");
    JsonMapper::ToObject<ServerInfo>("");
    JsonMapper::ToObject<PlayerInfo>("");
    JsonMapper::ToObject<AnyObject>("");
    JsonMapper::ToObject<std::vector<ServerInfo>>("");
    JsonMapper::ToObject<std::vector<PlayerInfo>>("");
    JsonMapper::ToObject<std::vector<AnyObject>>("");
    JsonMapper::ToObject<JsonObjectMap>("");
    JsonMapper::ToObject<JsonTextMap>("");
    JsonMapper::ToJson(loginAccount{});
    JsonMapper::ToJson(ServerPlayerInfoList{});
    JsonMapper::ToJson(ServerInfo{});
    JsonMapper::ToJson(PlayerInfo{});
    JsonMapper::ToJson(std::vector<ServerInfo>{});
    JsonMapper::ToJson(std::vector<PlayerInfo>{});
    // The mapper cannot see the int behind the pointer: `JsonForm` writes a non-null opaque object
    // as an empty JSON object.
    JsonMapper::ToJson(AnyObject(std::make_shared<int>(0)));
    JsonMapper::ToJson(JsonObjectMap{});
    engine::Log::Info(library + " AOT引用完成");
  } catch (...) {
    engine::Log::Warning(library + " AOT引用异常（正常）: " + MessageOf(std::current_exception()));
  }
}

void RefTypes::RefAOTGenericReferences() {
  // Generated references, when a build step put them into the shell's module.
  if (const runtime::Module* own = runtime::FindModule(kDefaultScriptModule)) {
    for (const runtime::Type* type : own->Types()) {
      // The name is compared without its namespace, and the search ends at the first match, even
      // if that type has no `RefMethods`. The method is invoked without an instance or arguments.
      // There is no catch here, so an error it throws leaves this routine.
      if (type->Name() != "AOTGenericReferences") continue;
      if (const runtime::Method* refMethods = type->GetMethod("RefMethods")) refMethods->Invoke(nullptr, {});
      break;
    }
  }
  // Repeats the set operations of `DD` for two element types and adds `clear`, which here acts on
  // a set that is already empty.
  std::unordered_set<std::int64_t> longs;
  longs.insert(0);
  longs.contains(0);
  longs.erase(0);
  longs.clear();
  std::unordered_set<std::int32_t> ints;
  ints.insert(0);
  ints.contains(0);
  ints.erase(0);
  ints.clear();
}

// Searches the candidate modules for both types and keeps the last match of each, so the two may
// come from different modules. If either is absent, it returns without a log line.
void RefTypes::ForceVorluxTupleInstantiation() {
  try {
    const runtime::Type* cancelableType = nullptr;
    const runtime::Type* unitType = nullptr;
    for (const runtime::Module* module : runtime::LoadedModules()) {
      // The first two tests accept a part of the name, so "MyBridge" passes; the shell's own
      // module must match exactly.
      const bool candidate = module->SimpleName().find("Bridge") != std::string::npos ||
                             module->FullName().find("Vorlux") != std::string::npos ||
                             module->SimpleName() == kDefaultScriptModule;
      if (!candidate) continue;
      for (const runtime::Type* type : module->Types()) {
        if (type->Namespace() != "Vorlux") continue;
        if (type->Name() == "ICancelable")
          cancelableType = type;
        else if (type->Name() == "Unit")
          unitType = type;
      }
    }
    if (cancelableType == nullptr || unitType == nullptr) return;
    // The third item is a callback taking the second item's type, so its name is derived from that
    // type's full name.
    const std::array<std::string, 3> itemTypes{cancelableType->FullName(), unitType->FullName(),
                                               ActOf(unitType->FullName())};
    if (!TupleFactory::GetMethod(TupleFactory::kCreate, itemTypes)) return;
    // Only the middle item gets a real instance; the disposable and the callback stay null, since
    // the tuple serves for nothing but its type name in the log.
    const ErasedTuple tuple = TupleFactory::Create(itemTypes, {nullptr, unitType->CreateInstance(), nullptr});
    engine::Log::Info("强制实例化Vorlux Tuple成功: " + tuple.typeName);
  } catch (...) {
    engine::Log::Warning("强制实例化Vorlux Tuple失败: " + MessageOf(std::current_exception()));
  }
}

// Unlike the routine above, this takes the first matching module, leaves the shell's own module
// out unless its name matches, and asks for types by qualified name. It stops once a fitting
// `Create` is found; no tuple is made.
void RefTypes::CreateVorluxTupleByReflection() {
  try {
    const runtime::Module* bridge = nullptr;
    for (const runtime::Module* module : runtime::LoadedModules()) {
      if (module->SimpleName().find("Bridge") != std::string::npos ||
          module->FullName().find("Vorlux") != std::string::npos) {
        bridge = module;
        break;
      }
    }
    if (bridge == nullptr) {
      engine::Log::Warning("未找到Vorlux程序集，跳过具体类型创建");
      return;
    }
    const runtime::Type* cancelableType = bridge->GetType("VorluxExport.ICancelable");
    const runtime::Type* unitType = bridge->GetType("VorluxExport.Unit");
    // A module that lacks either type ends the routine silently, whereas a missing module is
    // logged above.
    if (cancelableType == nullptr || unitType == nullptr) return;
    const std::array<std::string, 3> parameterTypes{cancelableType->FullName(), unitType->FullName(),
                                                    ActOf(unitType->FullName())};
    if (const auto create = TupleFactory::GetMethod(TupleFactory::kCreate, parameterTypes))
      engine::Log::Info("成功通过反射找到Tuple.Create方法: " + std::string(*create));
  } catch (...) {
    engine::Log::Warning("反射创建Vorlux Tuple失败（正常）: " + MessageOf(std::current_exception()));
  }
}

void RefTypes::RefComparers() {
  // Storing them as `AnyObject` erases their types, yet each is still destroyed correctly, because
  // a `shared_ptr<void>` keeps the deleter it was created with.
  [[maybe_unused]] const std::array<AnyObject, 5> comparers{
      std::make_shared<MyComparer<std::int32_t>>(), std::make_shared<MyComparer<std::int64_t>>(),
      std::make_shared<MyComparer<float>>(), std::make_shared<MyComparer<double>>(),
      std::make_shared<MyComparer<AnyObject>>()};
  MyComparer<std::int32_t>().Compare(0, 0);
  MyComparer<std::int64_t>().Compare(0, 0);
  MyComparer<float>().Compare(0, 0);
  MyComparer<double>().Compare(0, 0);
  MyComparer<AnyObject>().Compare(nullptr, nullptr);
  // Numbers are compared by value and objects by address, so the two null references in the last
  // call count as equal.
  std::equal_to<std::int32_t>()(0, 0);
  std::equal_to<std::int64_t>()(0, 0);
  std::equal_to<float>()(0, 0);
  std::equal_to<double>()(0, 0);
  std::equal_to<AnyObject>()(nullptr, nullptr);
}

void RefTypes::RefNullable() {
  const std::optional<std::int32_t> five = 5;
  // Gives 5, as the optional is set; 7 would be used only for an empty one.
  [[maybe_unused]] const std::int32_t value = five.value_or(7);
  const auto always = [](std::int32_t) { return true; };
  // Range (0, count 1), reverse, take 1, take while, skip 1, all: with the classic algorithms, as
  // clang 14 cannot compile the standard library's range views.
  std::vector<std::int32_t> sequence(1);
  // Trace: filling gives [0], reversing leaves [0], taking one keeps [0], the always-true
  // condition keeps [0], and skipping one leaves an empty sequence.
  std::iota(sequence.begin(), sequence.end(), 0);
  std::reverse(sequence.begin(), sequence.end());
  // The minimum keeps this a pure "take": a plain `resize(1)` would add an element to an empty
  // sequence.
  sequence.resize(std::min<std::size_t>(sequence.size(), 1));
  sequence.erase(std::find_if_not(sequence.begin(), sequence.end(), always), sequence.end());
  // The minimum keeps the end iterator inside the sequence when it holds fewer elements than are
  // to be skipped.
  sequence.erase(sequence.begin(),
                 sequence.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(sequence.size(), 1)));
  // The sequence is empty by now, and `all_of` over an empty range is true.
  std::all_of(sequence.begin(), sequence.end(), always);
  // The wait objects are only constructed; no routine waits on them here.
  [[maybe_unused]] engine::WaitForSeconds second(1);
  [[maybe_unused]] engine::WaitForRealSeconds realSecond(1);
  [[maybe_unused]] engine::WaitForFixedTick fixedTick;
  [[maybe_unused]] engine::WaitForEndOfFrame endOfFrame;
  [[maybe_unused]] engine::WaitWhile whileTrue([] { return true; });
  [[maybe_unused]] engine::WaitUntil untilTrue([] { return true; });
}

void RefTypes::RefContainer() { [[maybe_unused]] std::vector<AnyObject> objects; }

void RefTypes::RefAsyncMethod() {
  // The engine's one task type has no result, so its promise is the only builder to name; the
  // state machine refuses to run, as it is only ever a type argument.
  engine::Task::promise_type builder;
  [[maybe_unused]] engine::Task task = builder.get_return_object();
  MyStateMachine machine;
  // Throws, so control leaves the routine here; the statements below count only as compiled code.
  machine.MoveNext();
  machine.SetStateMachine();
  [[maybe_unused]] IntEnum result = IntEnum::A;
  builder.return_void();
  engine::Log::Info("engine::Task::promise_type");
}

// Both allocations can fail with null, so each is checked. The decimal text belongs to the caller
// and is released with `OPENSSL_free`, the number with `BN_free`.
void RefTypes::RefNumerics() {
  BIGNUM* zero = BN_new();
  if (zero == nullptr) return;
  BN_zero(zero);
  if (char* text = BN_bn2dec(zero)) OPENSSL_free(text);
  BN_free(zero);
}

int RefTypes::Main_1() {
  std::string greeting = "hello,";
  // Yields "hello,tessera runtime". The cast to unsigned char is needed because `std::tolower` is
  // undefined for negative values, which a plain char may hold.
  for (const char c : kRuntimeName) greeting += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  engine::Log::Info(greeting);
  std::promise<void> finished;
  auto done = finished.get_future();
  // The lambda refers to the promise in this stack frame, which stays in place while the call
  // below blocks.
  engine::Engine::Current().Workers().Run([&finished] { AwaitThenSignal(TestAsync2(), finished); });
  // Rethrows an error of the task, so the two end lines are logged only after success.
  done.get();
  engine::Log::Info("async task end");
  engine::Log::Info("async task end2");
  return 0;
}

int RefTypes::TestAsync() { return 0; }

engine::Task RefTypes::TestAsync2() {
  engine::Log::Info("async task 1");
  co_await engine::WorkerPool::Delay(std::chrono::milliseconds(3000));
  engine::Log::Info("async task 2");
}

// The task is not handed to the caller, who therefore can neither wait for its end nor receive its
// error.
void RefTypes::TestAsync3() { TestAsync3Body(); }
