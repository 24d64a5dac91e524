/*
 * Exercises archives as the engine opens them: loaded from memory, listed, turned into assets and
 * unloaded, with refusals giving an empty reference and a reason. MakeArchive supplies a small
 * unsigned archive of two assets, which tests use whole, cut, altered or signed. The last test
 * covers built-in resources, which are read from files in a folder and kept to it by their names.
 */
#include "engine/AssetArchive.h"

#include <gmock/gmock.h>

#include <fstream>

#include "EngineFixture.h"
#include "TestKeys.h"
#include "engine/Resources.h"

using namespace engine;
using testing::ElementsAre;
using testing_support::EngineTest;

namespace {

Bytes MakeArchive() {
  std::vector<ArchiveEntry> entries = {
      {"module", AssetKind::RawBytes, {1, 2, 3}},
      {"second", AssetKind::RawBytes, {4}},
  };
  return WriteArchive(entries);
}

class AssetArchiveTest : public EngineTest {};

TEST_F(AssetArchiveTest, OpensFromMemoryAndListsAssetsInStoredOrder) {
  const Bytes bytes = MakeArchive();
  Ref<AssetArchive> archive = AssetArchive::LoadFromMemory(bytes);
  ASSERT_TRUE(archive);
  EXPECT_THAT(archive->GetAllAssetNames(), ElementsAre("module", "second"));
  auto assets = archive->LoadAllAssets();
  ASSERT_EQ(assets.size(), 2u);
  auto first = RefCast<RawBytesAsset>(assets[0]);
  ASSERT_TRUE(first);
  EXPECT_THAT(first->bytes, ElementsAre(1, 2, 3));
  // Compares references, not contents: loading by name must give the object that LoadAllAssets
  // already created.
  EXPECT_EQ(archive->LoadAsset("second"), assets[1]) << "loading again returns the same asset";
  EXPECT_FALSE(archive->LoadAsset("missing"));
}

TEST_F(AssetArchiveTest, UnloadKeepsOrDestroysWhatWasLoaded) {
  const Bytes bytes = MakeArchive();
  const auto before = AssetArchive::OpenCount();
  EXPECT_EQ(before, 0u) << "a fresh engine has no archive open";
  Ref<AssetArchive> keep = AssetArchive::LoadFromMemory(bytes);
  EXPECT_EQ(AssetArchive::OpenCount(), 1u);
  // The asset has to be loaded before Unload, as the flag decides the fate of assets that were
  // already handed out.
  Ref<Asset> kept = keep->LoadAllAssets()[0];
  keep->Unload(false);
  // A reference to a destroyed object tests false, so the archive counts as gone while its asset
  // lives on.
  EXPECT_FALSE(keep);
  EXPECT_TRUE(kept);

  Ref<AssetArchive> drop = AssetArchive::LoadFromMemory(bytes);
  Ref<Asset> dropped = drop->LoadAllAssets()[0];
  drop->Unload(true);
  EXPECT_FALSE(dropped);
  EXPECT_EQ(AssetArchive::OpenCount(), before);
}

TEST_F(AssetArchiveTest, MalformedBytesYieldNoArchive) {
  Bytes bytes = MakeArchive();
  EXPECT_FALSE(AssetArchive::LoadFromMemory({}));
  // The missing byte is the signature block, so the assets themselves are still complete.
  EXPECT_FALSE(AssetArchive::LoadFromMemory(std::span(bytes).first(bytes.size() - 1)));
  // Changed after the cut has been tested, so that each refusal has one cause; this one breaks the
  // first byte of the magic.
  bytes[0] ^= 0xFF;
  EXPECT_FALSE(AssetArchive::LoadFromMemory(bytes));
}

TEST_F(AssetArchiveTest, ARefusalSaysWhyAndATrustedKeyIsHeldTo) {
  Bytes bytes = MakeArchive();
  const auto trusted = ReadArchivePublicKey(testing_support::kTrustedPublicKey);
  ASSERT_TRUE(trusted);
  std::string whyNot;
  EXPECT_FALSE(AssetArchive::LoadFromMemory(bytes, &whyNot, &*trusted));
  EXPECT_THAT(whyNot, testing::StartsWith("the archive is not signed"));
  EXPECT_TRUE(
      AssetArchive::LoadFromMemory(SignArchive(bytes, testing_support::kTrustedPrivateKey), &whyNot, &*trusted));

  // SignArchive returned a new archive and left these bytes unsigned, so the last byte is still
  // the one-byte signature block and the data byte 4 sits just before it. It becomes 0x14.
  bytes[bytes.size() - 2] ^= 0x10;  // the last data byte
  EXPECT_FALSE(AssetArchive::LoadFromMemory(bytes, &whyNot));
  EXPECT_EQ(whyNot, "asset 1 \"second\" is damaged: its SHA-256 digest does not match");
}

TEST_F(AssetArchiveTest, BuiltInResourcesAreFoundByNameInsideTheResourceFolder) {
  const auto folder = dir.Path() / "Resources";
  std::filesystem::create_directories(folder / "sub");
  // The file carries the .bytes extension but is looked up without it.
  std::ofstream(folder / "3421780262.bytes", std::ios::binary) << "abc";
  std::ofstream(folder / "sub" / "nested.bytes", std::ios::binary) << "n";
  std::ofstream(dir.Path() / "outside.bytes", std::ios::binary) << "secret";

  Ref<RawBytesAsset> found = Resources::LoadBytes("3421780262");
  ASSERT_TRUE(found);
  EXPECT_EQ(std::string(found->bytes.begin(), found->bytes.end()), "abc");
  EXPECT_EQ(Resources::LoadBytes("3421780262"), found);
  EXPECT_TRUE(Resources::LoadBytes("sub/nested"));
  // The outside file exists, so only the name's refusal keeps it out.
  const std::string outside = (dir.Path() / "outside").string();
  // From the resource folder, "../outside" and "sub/../../outside" both lead to the same existing
  // file, and the absolute path names it directly.
  for (const std::string& refused : {std::string("missing"), std::string(), std::string("../outside"),
                                     std::string("sub/../../outside"), outside, std::string("/etc/passwd")})
    EXPECT_FALSE(Resources::LoadBytes(refused)) << refused;
}

}  // namespace
