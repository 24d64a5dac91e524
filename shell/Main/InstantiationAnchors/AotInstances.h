// The generic instances the loaded game needs, compiled into the shell by explicit instantiation
// (AotInstances.cpp). A module that includes this header uses the shell's copies instead of
// instantiating its own. `GetTypesOrder` is the type-handle list of RefTypes, in its fixed order.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <tuple>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Main/InstantiationAnchors/AnchorTypes.h"
#include "Main/InstantiationAnchors/RefTypes.h"
#include "Main/InstantiationAnchors/TypeNames.h"
#include "Main/InternalExport.h"
#include "engine/Nullable.h"

namespace Main::InstantiationAnchors::aot {

using std::int32_t;
using std::int64_t;
using std::string;
using E1 = RefTypes::testEnum;
using E2 = RefTypes::testEnum2;
template <class K, class V>
using dict = std::unordered_map<K, V>;
template <class T>
using set = std::unordered_set<T>;
template <class T>
using list = std::vector<T>;
template <class T>
using seq = std::span<const T>;
template <class T>
using act = std::function<void(T)>;
template <class T>
using obs = Observable<T>;

/// The enumerator of dict<int, bool>.
using DictIntBoolEnumerator = dict<int32_t, bool>::iterator;

/// An ordered list of types.
template <class... T>
struct LAUNCHER_SHELL_INTERNAL_API TypeList {
  static constexpr std::size_t size = sizeof...(T);
};

/// The 64 types of the type-handle list, in its order.
using GetTypesOrder =
    TypeList<dict<E1, int32_t>, dict<E1, string>, dict<E1, AnyObject>, dict<E2, AnyObject>, dict<E2, int32_t>,
             dict<string, string>, dict<string, int32_t>, dict<string, bool>, dict<string, list<bool>>,
             dict<engine::Vector2Int, engine::Ref<engine::Object>>, dict<engine::Vector2Int, AnyObject>,
             dict<string, AnyObject>, dict<string, list<int32_t>>, dict<string, int64_t>, dict<string, list<int64_t>>,
             dict<string, list<int32_t>>, dict<string, list<int64_t>>, dict<string, dict<int32_t, list<int32_t>>>,
             dict<string, dict<string, list<int32_t>>>, dict<string, dict<string, dict<string, list<int32_t>>>>,
             dict<std::type_index, std::uint8_t>, dict<std::type_index, DisposableRef>, dict<int32_t, int32_t>,
             dict<int32_t, bool>, dict<int32_t, string>, DictIntBoolEnumerator, dict<int32_t, int64_t>,
             dict<int64_t, int32_t>, dict<int64_t, engine::Ref<engine::SceneObject>>, dict<int64_t, list<int32_t>>,
             dict<int64_t, list<int64_t>>, obs<AnyObject>, obs<int32_t>, obs<int64_t>, act<int64_t>, act<AnyObject>,
             act<int32_t>, act<AnyError>, std::function<bool(const runtime::Field*)>,
             std::function<engine::Bytes(int32_t)>, std::function<int32_t(string, string)>,
             std::function<string(int32_t)>, std::function<AnyObject(int32_t)>, std::function<bool(int32_t)>,
             std::function<bool(int64_t)>, std::function<int32_t()>, std::function<AnyObject(list<string>)>,
             std::function<bool(engine::Ref<engine::Object>)>, std::function<int32_t(engine::Ref<engine::Object>)>,
             std::function<engine::Vector2(int32_t, int32_t)>, std::function<int32_t(int32_t, int32_t)>,
             std::function<int32_t(int64_t, int64_t)>, obs<seq<int64_t>>, obs<seq<int32_t>>, obs<seq<AnyObject>>,
             set<int64_t>, set<int32_t>, set<string>, set<AnyObject>, std::tuple<AnyObject, AnyObject, AnyObject>,
             std::tuple<AnyObject, AnyObject>, std::tuple<AnyObject>,
             std::tuple<DisposableRef, AnyObject, act<AnyObject>>, act<AnyValue>>;
static_assert(GetTypesOrder::size == 64);

}  // namespace Main::InstantiationAnchors::aot

namespace Main::InstantiationAnchors {
template <>
struct TypeName<aot::DictIntBoolEnumerator> {
  static std::string Get() { return "std::unordered_map<int, bool>::iterator"; }
};
}  // namespace Main::InstantiationAnchors

// Every instance above, and the ones the anchor routines name, declared once for both sides: the
// shell defines them (TESSERA_AOT_DEFINE), everybody else only refers to them.
#ifdef TESSERA_AOT_DEFINE
#define TESSERA_AOT_INSTANCE(...) template __VA_ARGS__;
#else
#define TESSERA_AOT_INSTANCE(...) extern template __VA_ARGS__;
#endif
#include "Main/InstantiationAnchors/AotInstanceList.inc"
#undef TESSERA_AOT_INSTANCE
