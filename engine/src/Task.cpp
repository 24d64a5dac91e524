/*
 * Carries a captured exception to the main thread and rethrows it there.
 */
#include "engine/Task.h"

#include "engine/MainThread.h"

namespace engine::detail {

void RaiseOnMainThread(std::exception_ptr error) {
  MainThread::Post([error] { std::rethrow_exception(error); });
}

}  // namespace engine::detail
