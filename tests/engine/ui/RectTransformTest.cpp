/*
 * Checks how anchors, offsets, pivot and size combine into a rectangle in canvas units. The
 * fixture provides a root canvas of 400 × 300 units at scale 2, and the cases hang child
 * rectangles below it and compare the result with numbers worked out by hand. One helper does the
 * comparing for each test.
 */
#include "engine/ui/RectTransform.h"

#include "UiFixture.h"

using engine::Rect;
using engine::Vector2;
using engine::ui::RectTransform;

namespace {

class RectTransformTest : public ui_testing::UiTest {};

// Compares with float tolerance, side by side, so a failure names the wrong side. It reports this
// helper's line, which is why the table test adds a trace with the case's name.
void ExpectRect(const Rect& actual, const Rect& expected) {
  EXPECT_FLOAT_EQ(actual.x, expected.x);
  EXPECT_FLOAT_EQ(actual.y, expected.y);
  EXPECT_FLOAT_EQ(actual.width, expected.width);
  EXPECT_FLOAT_EQ(actual.height, expected.height);
}

TEST_F(RectTransformTest, RootCanvasCoversTheScreenInItsUnits) {
  ExpectRect(root->GetComponent<RectTransform>()->CanvasRect(), {0, 0, 400, 300});
  engine::Screen::SetSize(1000, 500);
  ExpectRect(root->GetComponent<RectTransform>()->CanvasRect(), {0, 0, 500, 250});
}

// Each edge is the anchor's share of the parent plus the offset. For the band, 0.3 of 300 is 90,
// and offsets 0 and 30 put it at y 90 to 120; the centred box starts at 200 - 50 and 150 - 50.
TEST_F(RectTransformTest, AnchorsAndOffsetsPlaceTheRectangleInItsParent) {
  struct Case {
    const char* what;
    Vector2 anchorMin, anchorMax, offsetMin, offsetMax;
    Rect expected;
  };
  const Case cases[] = {
      {"stretched", {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0, 400, 300}},
      {"inset", {0, 0}, {1, 1}, {10, 5}, {-10, -5}, {10, 5, 380, 290}},
      {"band above 30%", {0, 0.3f}, {1, 0.3f}, {0, 0}, {0, 30}, {0, 90, 400, 30}},
      {"fixed at lower left", {0, 0}, {0, 0}, {100, 30}, {200, 60}, {100, 30, 100, 30}},
      {"centred box", {0.5f, 0.5f}, {0.5f, 0.5f}, {-50, -50}, {50, 50}, {150, 100, 100, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& object = Child(*root, c.what, c.anchorMin, c.anchorMax, c.offsetMin, c.offsetMax);
    ExpectRect(object.GetComponent<RectTransform>()->CanvasRect(), c.expected);
  }
}

TEST_F(RectTransformTest, NestedRectanglesAndSizeChangesAroundThePivot) {
  auto& band = Child(*root, "band", {0, 0.5f}, {1, 1}, {0, 10}, {0, 0});  // 400 x 140 from y 160
  auto& inner = Child(band, "inner", {0, 0}, {1, 0}, {0, 0}, {0, 20});
  auto rect = inner.GetComponent<RectTransform>();
  // Setting the pivot does not move the rectangle; it decides which point stays put when the size
  // changes later.
  rect->pivot = {0, 0};
  ExpectRect(rect->CanvasRect(), {0, 160, 400, 20});
  rect->SetSizeWithCurrentAnchors(engine::ui::Axis::Vertical, 75);  // grows upward from the pivot
  ExpectRect(rect->CanvasRect(), {0, 160, 400, 75});
  // This rectangle is in its own space, so the band's 160 does not appear in it.
  ExpectRect(rect->rect(), {0, 0, 400, 75});

  rect->pivot = {0.5f, 0.5f};
  // The size delta adds to the span of the anchors. Horizontally that is 400 - 100 = 300, from x
  // 50 to 350 about the centre at 200; vertically the anchors coincide, so 75 is the whole height.
  rect->SetSizeDelta({-100, 75});  // shrinks 100 wide about the centre
  ExpectRect(rect->CanvasRect(), {50, 160, 300, 75});
  rect->SetAnchoredPosition(rect->AnchoredPosition() + Vector2(0, 5));
  ExpectRect(rect->CanvasRect(), {50, 165, 300, 75});
  EXPECT_EQ(rect->RootCanvas(), canvas);
}

}  // namespace
