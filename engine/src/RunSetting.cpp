#include "engine/RunSetting.h"

#include <algorithm>
#include <mutex>

namespace engine {
namespace {

// Made on first use: states register while the libraries that hold them are initialised.
struct Registry {
  std::mutex lock;
  std::vector<RunState*> states;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: states unregister up to the very end
  return *registry;
}

}  // namespace

RunState::RunState(std::string name, std::vector<Part> parts) : name_(std::move(name)), parts_(std::move(parts)) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.lock);
  registry.states.push_back(this);
}

RunState::~RunState() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.lock);
  std::erase(registry.states, this);
}

bool RunState::Covers(const void* address) const noexcept {
  const auto* at = static_cast<const unsigned char*>(address);
  return std::any_of(parts_.begin(), parts_.end(), [at](const Part& part) {
    const auto* begin = static_cast<const unsigned char*>(part.where);
    return at >= begin && at < begin + part.size;
  });
}

std::vector<RunState*> RunState::All() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.lock);
  return registry.states;
}

void RunState::ResetAll() {
  for (RunState* state : All()) state->Reset();
}

}  // namespace engine
