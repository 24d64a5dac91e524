// The application preference record; creating it from bytes also stores its SDK and channel in
// the engine's preference store, under "SDK" and "CHANNEL".
#pragma once

#include <memory>

#include "Main/AMComm/SuperJsonObject.h"
#include "Main/Export.h"

namespace Main::AMComm {

/// Application preferences; every field is without a value until read.
class LAUNCHER_SHELL_API AppPreference : public engine::JsonRecordOf<AppPreference, SuperJsonObject> {
 public:
  /// The record in force, for the loaded game; the shell never sets or reads it.
  static std::shared_ptr<AppPreference> runtime;

  /// A record filled from UTF-8 JSON `bs` that stores `sdk` and `channel` as preferences; none for
  /// missing bytes, and none after logging the error when reading or storing fails.
  static std::unique_ptr<AppPreference> CreateFromBytes(engine::BytesArg bs);

  engine::JsonText version;
  engine::JsonText sdk;
  engine::JsonText channel;
  engine::JsonText log;
  engine::JsonText cdn;
  engine::JsonText web;
  engine::JsonText demo;
  engine::JsonText noUpdate;
  engine::JsonText server;
  engine::JsonText aes;
  engine::JsonText encryptappab;
  engine::JsonText web1;
  engine::JsonText web2;
  engine::JsonText web3;
  engine::JsonText streamingAssets;
  engine::JsonText updatebundleid;
  engine::JsonText aab;

  TESSERA_JSON_FIELDS(version, sdk, channel, log, cdn, web, demo, noUpdate, server, aes, encryptappab, web1, web2, web3,
                      streamingAssets, updatebundleid, aab)
};

}  // namespace Main::AMComm
