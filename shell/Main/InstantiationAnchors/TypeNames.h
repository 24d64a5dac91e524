// Readable names of the anchored types, composed from their parts ("std::unordered_map<int, bool>"),
// for the type-handle list and the anchors' log lines. Types of other headers add their own
// specialisations of TypeName.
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
#include "Main/InternalExport.h"
#include "engine/Object.h"
#include "engine/SceneObject.h"
#include "engine/Vector.h"
#include "engine/Vector2Int.h"

namespace runtime {
// Only a pointer to this class is named below, so the declaration is enough and the runtime's
// header is not needed.
class Field;
}

namespace Main::InstantiationAnchors {

/// `static std::string Get()` gives the type's readable name.
template <class T>
struct LAUNCHER_SHELL_INTERNAL_API TypeName;

/// The readable name of `T`.
template <class T>
std::string TypeNameOf() {
  // The primary template is declared but not defined, so a type without a specialisation stops the
  // build here instead of getting a wrong name.
  return TypeName<T>::Get();
}

/// A type handle of `T` with its readable name.
template <class T>
TypeHandle HandleOf() {
  // Handles compare by the type index alone; the name is only for reading.
  return {std::type_index(typeid(T)), TypeNameOf<T>()};
}

namespace names_detail {
// The fold runs from left to right and puts a comma before every name but the first: int and bool
// go from "" to "int" to "int, bool". An empty pack gives "".
template <class... T>
std::string Join() {
  std::string joined;
  ((joined += (joined.empty() ? "" : ", ") + TypeNameOf<T>()), ...);
  return joined;
}
}  // namespace names_detail

// Fits only types spelled without a top-level comma, since the preprocessor would split
// `std::unordered_map<K, V>` into two arguments; those need a specialisation written out.
#define TESSERA_ANCHOR_TYPE_NAME(type, text)  \
  template <>                                 \
  struct TypeName<type> {                     \
    static std::string Get() { return text; } \
  };
// An alias is the same type as its target, so it shares the name, and listing both would be a
// redefinition.
TESSERA_ANCHOR_TYPE_NAME(bool, "bool")
TESSERA_ANCHOR_TYPE_NAME(std::uint8_t, "std::uint8_t")
TESSERA_ANCHOR_TYPE_NAME(std::int32_t, "int")
TESSERA_ANCHOR_TYPE_NAME(std::int64_t, "long")
TESSERA_ANCHOR_TYPE_NAME(float, "float")
TESSERA_ANCHOR_TYPE_NAME(double, "double")
TESSERA_ANCHOR_TYPE_NAME(std::string, "std::string")
TESSERA_ANCHOR_TYPE_NAME(std::type_index, "std::type_index")
TESSERA_ANCHOR_TYPE_NAME(AnyObject, "object")
TESSERA_ANCHOR_TYPE_NAME(AnyValue, "value")
TESSERA_ANCHOR_TYPE_NAME(AnyError, "error")
TESSERA_ANCHOR_TYPE_NAME(DisposableRef, "disposable")
TESSERA_ANCHOR_TYPE_NAME(const runtime::Field*, "const runtime::Field*")
TESSERA_ANCHOR_TYPE_NAME(engine::Ref<engine::Object>, "engine::Ref<engine::Object>")
TESSERA_ANCHOR_TYPE_NAME(engine::Ref<engine::SceneObject>, "engine::Ref<engine::SceneObject>")
TESSERA_ANCHOR_TYPE_NAME(engine::Vector2Int, "engine::Vector2Int")
TESSERA_ANCHOR_TYPE_NAME(engine::Vector2, "engine::Vector2")

template <class T>
struct TypeName<std::vector<T>> {
  static std::string Get() { return "std::vector<" + TypeNameOf<T>() + ">"; }
};
// Matches only spans over const elements whose length is not part of the type.
template <class T>
struct TypeName<std::span<const T>> {
  static std::string Get() { return "std::span<const " + TypeNameOf<T>() + ">"; }
};
// Matches maps with the default hash, equality and allocator. Parts are named recursively: a map
// from string to a vector of int gives "std::unordered_map<std::string, std::vector<int>>".
template <class K, class V>
struct TypeName<std::unordered_map<K, V>> {
  static std::string Get() { return "std::unordered_map<" + names_detail::Join<K, V>() + ">"; }
};
template <class T>
struct TypeName<std::unordered_set<T>> {
  static std::string Get() { return "std::unordered_set<" + TypeNameOf<T>() + ">"; }
};
template <class... T>
struct TypeName<std::tuple<T...>> {
  static std::string Get() { return "std::tuple<" + names_detail::Join<T...>() + ">"; }
};
// `void` has no `TypeName`, so a function without a result takes its own branch, and `if
// constexpr` keeps the other from being compiled for it. A function returning int without
// parameters gives "std::function<int()>".
template <class R, class... A>
struct TypeName<std::function<R(A...)>> {
  static std::string Get() {
    if constexpr (std::is_void_v<R>)
      return "std::function<void(" + names_detail::Join<A...>() + ")>";
    else
      return "std::function<" + TypeNameOf<R>() + "(" + names_detail::Join<A...>() + ")>";
  }
};
template <class T>
struct TypeName<Observable<T>> {
  static std::string Get() { return "Observable<" + TypeNameOf<T>() + ">"; }
};

}  // namespace Main::InstantiationAnchors
