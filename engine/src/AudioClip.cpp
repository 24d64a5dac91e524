#include "engine/AudioClip.h"

#include "AssetStore.h"

namespace engine {

AudioClip::AudioClip(std::string clipName, int samples, int channels, int frequency)
    : Asset(std::move(clipName)), samples_(samples), channels_(channels), frequency_(frequency) {
  if (samples < 0) throw ArgumentOutOfRangeError("samples", "A clip's sample count cannot be negative.");
  if (channels < 1) throw ArgumentOutOfRangeError("channels", "A clip has at least one channel.");
  if (frequency < 0) throw ArgumentOutOfRangeError("frequency", "A clip's frequency cannot be negative.");
  // One element per sample per channel, so 1000 samples in stereo take 2000. The checks come first
  // because a negative int cast to size_t would become enormous.
  data_.resize(static_cast<std::size_t>(samples) * static_cast<std::size_t>(channels));
}

Ref<AudioClip> AudioClip::Create(std::string name, int samples, int channels, int frequency) {
  return CurrentAssets().Adopt(std::make_unique<AudioClip>(std::move(name), samples, channels, frequency));
}

std::vector<Ref<AudioClip>> AudioClip::LoadedClips() { return CurrentAssets().Live<AudioClip>(); }

}  // namespace engine
