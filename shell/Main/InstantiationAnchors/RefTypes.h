// Anchors for ahead-of-time code: the generic instances the loaded game uses over the shell's and
// the standard library's types are compiled into the shell (explicit instantiations, declared in
// AotInstances.h and JsonMapper.h), so a module built against the shell finds them there. The
// routines below name those instances, log what they did, and offer self-checks of the worker pool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Main/InstantiationAnchors/AnchorTypes.h"
#include "Main/InstantiationAnchors/JsonMapper.h"
#include "Main/InstantiationAnchors/TypeNames.h"
#include "Main/InternalExport.h"
#include "engine/Component.h"
#include "engine/Task.h"

class LAUNCHER_SHELL_INTERNAL_API RefTypes : public engine::ComponentOf<RefTypes> {
 public:
  struct ServerInfo;
  struct PlayerInfo;

  /// A login answer: the account, its servers and its players.
  struct loginAccount {
    std::int32_t Code = 0;
    std::string Token;
    std::string Ext;
    std::string GameSvrListJson;
    std::vector<ServerInfo> svrList;
    std::string PlayerListJson;
    std::vector<PlayerInfo> playerList;
    std::int32_t LastSvrId = 0;
    std::string loginWaitToken;
    std::string AccountName;

    TESSERA_JSON_FIELDS(Code, Token, Ext, GameSvrListJson, svrList, PlayerListJson, playerList, LastSvrId,
                        loginWaitToken, AccountName)
  };

  /// One game server of the server list.
  struct ServerInfo {
    std::int32_t ServerId = 0;
    std::int32_t ClientShowId = 0;
    std::int64_t OpenSvrTime = 0;
    std::string TCPAddr;
    std::vector<std::int32_t> SvrState;
    std::int32_t Group = 0;
    std::string SvrName;
    std::string Tip;
    std::int32_t TipTime = 0;

    TESSERA_JSON_FIELDS(ServerId, ClientShowId, OpenSvrTime, TCPAddr, SvrState, Group, SvrName, Tip, TipTime)
  };

  /// The players of one server.
  struct ServerPlayerInfoList {
    std::vector<PlayerInfo> List;

    TESSERA_JSON_FIELDS(List)
  };

  /// One player of an account.
  struct PlayerInfo {
    std::int64_t AccountId = 0;
    std::int32_t ShowSvrId = 0;
    std::int32_t PlayerSex = 0;
    std::int64_t PlayerId = 0;
    std::string PlayerName;
    std::int32_t PlayerLevel = 0;
    std::int32_t Icon = 0;
    std::int32_t SkinColor = 0;
    std::int32_t Horse = 0;
    std::int32_t VipLevel = 0;

    TESSERA_JSON_FIELDS(AccountId, ShowSvrId, PlayerSex, PlayerId, PlayerName, PlayerLevel, Icon, SkinColor, Horse,
                        VipLevel)
  };

  /// A byte-sized key of the anchored maps.
  enum class testEnum : std::uint8_t { wow = 0, wow1 = 1 };
  /// An int-sized key of the anchored maps.
  enum class testEnum2 : std::int32_t { wow = 0, wow1 = 1 };

  /// The start callback: the type list, then the clone, JSON, generated-reference and `DD` anchors.
  void Start() override;

  /// Arbitrary-precision integer anchor.
  void RefNumerics();

  /// Self-check of the worker pool: blocks the caller about 3 seconds while `TestAsync2` runs there.
  static int Main_1();
  /// Returns 0.
  static int TestAsync();
  /// "async task 1", a 3000 ms wait that blocks no thread, "async task 2".
  static engine::Task TestAsync2();
  /// "async task 1", a 10 ms wait that blocks no thread, "async task 2"; returns at the wait.
  static void TestAsync3();

 private:
  friend struct RefTypesAccess;

  /// The 64 anchored types, in their fixed order.
  std::vector<Main::InstantiationAnchors::TypeHandle> GetTypes();
  void RefJsonMapper();
  void RefAOTGenericReferences();
  /// Preference, scene, set and tuple anchors; it never waits. A failure before the tuples fails
  /// the task, which nobody awaits, so the log shows it as unhandled.
  static engine::Task DD();
  static void ForceVorluxTupleInstantiation();
  static void CreateVorluxTupleByReflection();
  void RefComparers();
  void RefNullable();
  void RefContainer();
  void RefAsyncMethod();
};

namespace Main::InstantiationAnchors {

template <>
struct TypeName<RefTypes::testEnum> {
  static std::string Get() { return "RefTypes::testEnum"; }
};
template <>
struct TypeName<RefTypes::testEnum2> {
  static std::string Get() { return "RefTypes::testEnum2"; }
};

/// A JSON object of any members.
using JsonObjectMap = std::unordered_map<std::string, AnyObject>;
/// A JSON object of text members.
using JsonTextMap = std::unordered_map<std::string, std::string>;

}  // namespace Main::InstantiationAnchors

// The conversions the loaded game makes, compiled into the shell.
/// The record types whose JSON forms are compiled into the shell, listed once for both the
/// declarations here and the instantiations in RefTypes.cpp.
#define TESSERA_ANCHOR_JSON_TYPES(X)                    \
  X(RefTypes::ServerPlayerInfoList)                     \
  X(RefTypes::loginAccount)                             \
  X(RefTypes::ServerInfo)                               \
  X(RefTypes::PlayerInfo)                               \
  X(Main::InstantiationAnchors::AnyObject)              \
  X(std::vector<RefTypes::ServerInfo>)                  \
  X(std::vector<RefTypes::PlayerInfo>)                  \
  X(std::vector<Main::InstantiationAnchors::AnyObject>) \
  X(Main::InstantiationAnchors::JsonObjectMap)          \
  X(Main::InstantiationAnchors::JsonTextMap)

#define TESSERA_ANCHOR_JSON_EXTERN(type)                                          \
  extern template type engine::JsonMapper::ToObject<type>(std::string_view text); \
  extern template std::string engine::JsonMapper::ToJson<type>(const type& value);
TESSERA_ANCHOR_JSON_TYPES(TESSERA_ANCHOR_JSON_EXTERN)
#undef TESSERA_ANCHOR_JSON_EXTERN
