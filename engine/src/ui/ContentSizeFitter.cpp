/*
 * Sizes a rectangle to fit its text, skipping the work while the text's revision and the
 * rectangle's width are unchanged. Width is fitted before height, because the preferred height
 * depends on the width at which lines wrap.
 */
#include "engine/ui/ContentSizeFitter.h"

#include "engine/SceneObject.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"

namespace engine::ui {

void ContentSizeFitter::SetLayout() {
  const auto text = Owner().GetComponent<Text>();
  const auto rect = Owner().GetComponent<RectTransform>();
  if (!text || !rect) return;
  const float width = rect->CanvasRect().width;
  if (measured_ && measuredRevision_ == text->Revision() && measuredWidth_ == width) return;
  measured_ = true;
  measuredRevision_ = text->Revision();
  measuredWidth_ = width;
  if (horizontalFit == FitMode::PreferredSize)
    rect->SetSizeWithCurrentAnchors(Axis::Horizontal, text->PreferredWidth());
  if (verticalFit == FitMode::PreferredSize) rect->SetSizeWithCurrentAnchors(Axis::Vertical, text->PreferredHeight());
  // Read again after fitting, so the fitter's own resize does not count as a change on the next
  // call.
  measuredWidth_ = rect->CanvasRect().width;
}

}  // namespace engine::ui
