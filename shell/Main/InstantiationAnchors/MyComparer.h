// A comparer that calls every pair equal, anchored over the element types the loaded game sorts.
#pragma once

#include <cstdint>

#include "Main/InstantiationAnchors/AnchorTypes.h"
#include "Main/InternalExport.h"

/// The ordering interface that sorted containers and sorts take.
template <class T>
class LAUNCHER_SHELL_INTERNAL_API Comparer {
 public:
  virtual ~Comparer() = default;
  /// Negative when `x` orders before `y`, zero when equal, positive after.
  virtual int Compare(const T& x, const T& y) const = 0;
};

/// Reports every pair as equal.
template <class T>
class LAUNCHER_SHELL_INTERNAL_API MyComparer : public Comparer<T> {
 public:
  /// Always 0.
  int Compare(const T&, const T&) const override { return 0; }
};

// Compiled into the shell, so a loaded module uses these instead of making its own.
extern template class Comparer<std::int32_t>;
extern template class Comparer<std::int64_t>;
extern template class Comparer<float>;
extern template class Comparer<double>;
extern template class Comparer<Main::InstantiationAnchors::AnyObject>;
extern template class MyComparer<std::int32_t>;
extern template class MyComparer<std::int64_t>;
extern template class MyComparer<float>;
extern template class MyComparer<double>;
extern template class MyComparer<Main::InstantiationAnchors::AnyObject>;
