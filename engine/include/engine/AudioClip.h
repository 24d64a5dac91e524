// Audio clips: sound held in memory as interleaved samples, owned by the engine like every asset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Asset.h"
#include "engine/Export.h"

namespace engine {

/// A sound: `samples` frames of `channels` interleaved float samples at `frequency` frames per second.
class TESSERA_ENGINE_API AudioClip final : public Asset {
 public:
  /// A new silent clip owned by the engine; negative counts or a channel count below 1 raise an
  /// argument-out-of-range error.
  static Ref<AudioClip> Create(std::string name, int samples, int channels, int frequency);
  /// Every audio clip the engine holds in memory, in creation order.
  static std::vector<Ref<AudioClip>> LoadedClips();

  AudioClip(std::string clipName, int samples, int channels, int frequency);

  int Samples() const noexcept { return samples_; }
  int Channels() const noexcept { return channels_; }
  int Frequency() const noexcept { return frequency_; }
  /// Length in seconds; 0 for a clip without a frequency.
  float Length() const noexcept {
    return frequency_ > 0 ? static_cast<float>(samples_) / static_cast<float>(frequency_) : 0.0f;
  }
  /// The interleaved samples, samples × channels of them.
  const std::vector<float>& Data() const noexcept { return data_; }
  std::vector<float>& Data() noexcept { return data_; }
  /// Bytes the clip occupies in memory.
  std::int64_t MemorySize() const noexcept { return static_cast<std::int64_t>(data_.size() * sizeof(float)); }

 private:
  int samples_ = 0;
  int channels_ = 1;
  int frequency_ = 0;
  std::vector<float> data_;
};

}  // namespace engine
