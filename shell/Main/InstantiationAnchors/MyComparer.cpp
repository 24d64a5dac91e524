/*
 * Holds the definitions behind the header's `extern template` lines; an element type added there
 * needs its two lines here as well.
 */
#include "Main/InstantiationAnchors/MyComparer.h"

template class Comparer<std::int32_t>;
template class Comparer<std::int64_t>;
template class Comparer<float>;
template class Comparer<double>;
template class Comparer<Main::InstantiationAnchors::AnyObject>;
template class MyComparer<std::int32_t>;
template class MyComparer<std::int64_t>;
template class MyComparer<float>;
template class MyComparer<double>;
template class MyComparer<Main::InstantiationAnchors::AnyObject>;
