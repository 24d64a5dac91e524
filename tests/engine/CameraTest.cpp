/*
 * Pins down how the main camera is chosen, what a new camera starts with, how its aspect follows
 * the screen, and how sorting layers keep their ids. The tests build scene objects directly and
 * read the results back. Screen size and sorting layers are set through static calls, so the order
 * of those calls within a test matters.
 */
#include "engine/Camera.h"

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "engine/App.h"
#include "engine/SceneObject.h"
#include "engine/SortingLayer.h"
#include "engine/SpriteRenderer.h"

using engine::Camera;
using engine::SceneObject;

using CameraTest = testing_support::EngineTest;

TEST_F(CameraTest, MainIsTheFirstEnabledMarkedCameraOnAnActiveObject) {
  EXPECT_FALSE(Camera::Main());
  // The three cameras before the real one each miss one condition: the mark, an active object, or
  // being enabled. They are created first, so a lookup that skipped a condition would return the
  // wrong camera.
  auto& unmarked = SceneObject::Create("Unmarked").AddComponent<Camera>();
  auto& inactiveObject = SceneObject::Create("Inactive");
  inactiveObject.AddComponent<Camera>().isMainCamera = true;
  inactiveObject.SetActive(false);
  auto& disabled = SceneObject::Create("Disabled").AddComponent<Camera>();
  disabled.isMainCamera = true;
  disabled.SetEnabled(false);
  auto& main = SceneObject::Create("Main").AddComponent<Camera>();
  main.isMainCamera = true;
  EXPECT_EQ(Camera::Main().Get(), &main);
  (void)unmarked;
  // Takes effect at once, so the next line can already expect no main camera; the three unsuitable
  // ones are still there and must not step in.
  engine::DestroyImmediate(main.Owner());
  EXPECT_FALSE(Camera::Main());
}

TEST_F(CameraTest, ANewCameraIsAPerspectiveOneWithTheUsualView) {
  const auto& camera = SceneObject::Create("Camera").AddComponent<Camera>();
  EXPECT_FALSE(camera.orthographic);
  EXPECT_EQ(camera.fieldOfView, 60.0f);
  EXPECT_EQ(camera.orthographicSize, 5.0f);
  EXPECT_EQ(camera.nearClipPlane, 0.3f);
  EXPECT_EQ(camera.farClipPlane, 1000.0f);
  EXPECT_FALSE(camera.isMainCamera);
}

TEST_F(CameraTest, AspectFollowsTheScreenUntilSet) {
  auto& camera = SceneObject::Create("Camera").AddComponent<Camera>();
  engine::Screen::SetSize(800, 600);
  EXPECT_FLOAT_EQ(camera.Aspect(), 800.0f / 600.0f);
  camera.SetAspect(16.0f / 9.0f);
  EXPECT_EQ(camera.Aspect(), 16.0f / 9.0f);
  // Gives up the fixed 16:9 value, which is why the later screen sizes show in the aspect again.
  camera.ResetAspect();
  EXPECT_FLOAT_EQ(camera.Aspect(), 800.0f / 600.0f);
  engine::Screen::SetSize(3, 1);
  EXPECT_FLOAT_EQ(camera.Aspect(), 3.0f);
  // Dividing by a height of 0 has no usable result, so the aspect falls back to 1.
  engine::Screen::SetSize(3, 0);
  EXPECT_FLOAT_EQ(camera.Aspect(), 1.0f) << "a screen without height";
}

TEST_F(CameraTest, SortingLayersKeepDefaultAndTheirIdsAndLastIsTop) {
  using engine::SortingLayer;
  // Default is not in the list but is added at the front, which makes three layers.
  SortingLayer::SetLayers({"Background", "Foreground"});
  auto layers = SortingLayer::Layers();
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers.front().name, "Default");
  EXPECT_EQ(layers.back().name, "Foreground");
  const int foreground = SortingLayer::NameToID("Foreground");
  // Reorders the layers, drops Background and adds Top. Ids belong to names, so Foreground keeps
  // its id and Default stays 0 although it now stands second, while the layer value is the
  // position: Top is at 2.
  SortingLayer::SetLayers({"Foreground", "Default", "Top"});
  EXPECT_EQ(SortingLayer::NameToID("Foreground"), foreground);
  EXPECT_EQ(SortingLayer::NameToID("Default"), 0);
  const int top = SortingLayer::NameToID("Top");
  EXPECT_TRUE(top != 0 && top != foreground) << "a new name gets an id of its own";
  EXPECT_EQ(SortingLayer::GetLayerValueFromName("Top"), 2);
  EXPECT_EQ(SortingLayer::NameToID("Background"), -1);

  auto& renderer = SceneObject::Create("Sprite").AddComponent<engine::SpriteRenderer>();
  renderer.SetSortingLayerName("Top");
  EXPECT_EQ(renderer.SortingLayerName(), "Top");
  // An unknown name leaves the renderer on its previous layer and logs one warning.
  renderer.SetSortingLayerName("Missing");
  EXPECT_EQ(renderer.SortingLayerName(), "Top");
  EXPECT_EQ(log.OfType(engine::LogType::Warning).size(), 1u);
  EXPECT_EQ(engine::LayerMask::NameToLayer("UI"), 1);
  EXPECT_EQ(engine::LayerMask::NameToLayer("Nope"), -1);
}
