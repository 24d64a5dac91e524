/*
 * Parses a bundle record from JSON bytes, folding missing input and standard exceptions alike into
 * a null result that callers must check.
 */
#include "Main/AMComm/PackAppInfo.h"

#include "engine/Log.h"

namespace Main::AMComm {

std::unique_ptr<PackAppInfo> PackAppInfo::CreateFromBytes(engine::BytesArg bs) {
  auto record = std::make_unique<PackAppInfo>();
  if (!bs) return nullptr;
  try {
    record->FromBytes(bs);
    return record;
  } catch (const std::exception& error) {
    engine::Log::Exception(error);
    return nullptr;
  }
}

}  // namespace Main::AMComm
