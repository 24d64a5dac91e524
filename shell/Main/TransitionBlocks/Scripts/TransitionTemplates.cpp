/*
 * Builds the templates that a transition clones: blocks, which carry their animation as curves
 * next to a sprite renderer, and orderers, which carry one order component. A block's animation is
 * picked by enum value, an order by its name in the kOrders table. The same table supplies the
 * list from OrderNames, so each listed name can also be looked up.
 */
#include "Main/TransitionBlocks/Scripts/TransitionTemplates.h"

#include <utility>

#include "Main/TransitionBlocks/Scripts/Blocks/TransitionBlock.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderAllAtOnce.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderCheckerBoard.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderCornerWipe.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderDiamond.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderLines.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderRandom.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderSideWipe.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderSpiral.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderTeeth.h"
#include "engine/SpriteRenderer.h"

using engine::AnimationCurve;

engine::SceneObject& TransitionTemplates::CreateBlockTemplate(BlockAnimation animation,
                                                              engine::Ref<engine::Sprite> sprite) {
  // Indexed by the enumerator's value, so the entries must keep the order ScaleIn, Fade, Spin:
  // Spin is 2 and gives "Spin Block". A new animation needs a name here as well as a case below,
  // or the index runs past the array.
  const char* names[] = {"Scale In Block", "Fade Block", "Spin Block"};
  engine::SceneObject& object = engine::SceneObject::CreateTemplate(names[static_cast<int>(animation)]);
  auto& block = object.AddComponent<TransitionBlock>();
  object.AddComponent<engine::SpriteRenderer>().sprite = std::move(sprite);
  // Every curve ends, at percent 1, on a whole, unmoved, opaque block; constant curves are
  // switched off by the setup.
  block._xScaleOverTime = AnimationCurve::Constant(0, 1, 1);
  block._yScaleOverTime = AnimationCurve::Constant(0, 1, 1);
  block._xPositionOverTime = AnimationCurve::Constant(0, 1, 0);
  block._yPositionOverTime = AnimationCurve::Constant(0, 1, 0);
  block._rotationOverTime = AnimationCurve::Constant(0, 1, 0);
  block._alphaOverTime = AnimationCurve::Constant(0, 1, 1);
  // Each case replaces just the curves it animates; the others keep the constants set above.
  switch (animation) {
    case BlockAnimation::ScaleIn:
      block._xScaleOverTime = AnimationCurve::EaseInOut(0, 0, 1, 1);
      block._yScaleOverTime = AnimationCurve::EaseInOut(0, 0, 1, 1);
      break;
    case BlockAnimation::Fade: block._alphaOverTime = AnimationCurve::Linear(0, 0, 1, 1); break;
    case BlockAnimation::Spin:
      block._xScaleOverTime = AnimationCurve::EaseInOut(0, 0, 1, 1);
      block._yScaleOverTime = AnimationCurve::EaseInOut(0, 0, 1, 1);
      // Runs from -0.5 to 0 over the same span as the scale, so the turn ends just as the block
      // reaches full size.
      block._rotationOverTime = AnimationCurve::EaseInOut(0, -0.5f, 1, 0);
      break;
  }
  return object;
}

namespace {

// Every instantiation has the same signature, which lets kOrders hold them as plain function
// pointers although the component types differ.
template <class Order>
engine::Ref<engine::SceneObject> OrdererTemplate(const std::string& name) {
  engine::SceneObject& object = engine::SceneObject::CreateTemplate(name + " Orderer");
  object.AddComponent<Order>();
  return engine::Ref<engine::SceneObject>(&object);
}

/// Every order by its short name, in the order the lab lists them.
struct OrderEntry {
  // Stored without the "TransitionOrder" prefix, because the lookup strips that prefix before it
  // compares.
  std::string_view name;
  engine::Ref<engine::SceneObject> (*makeTemplate)(const std::string& name);
};
constexpr OrderEntry kOrders[] = {
    {"AllAtOnce", &OrdererTemplate<TransitionOrderAllAtOnce>},
    {"CheckerBoard", &OrdererTemplate<TransitionOrderCheckerBoard>},
    {"Random", &OrdererTemplate<TransitionOrderRandom>},
    {"Teeth", &OrdererTemplate<TransitionOrderTeeth>},
    {"Lines", &OrdererTemplate<TransitionOrderLines>},
    {"SideWipe", &OrdererTemplate<TransitionOrderSideWipe>},
    {"CornerWipe", &OrdererTemplate<TransitionOrderCornerWipe>},
    {"Diamond", &OrdererTemplate<TransitionOrderDiamond>},
    {"Spiral", &OrdererTemplate<TransitionOrderSpiral>},
};

}  // namespace

engine::Ref<engine::SceneObject> TransitionTemplates::CreateOrdererTemplate(std::string_view orderName) {
  std::string name(orderName);
  // The prefix is 15 characters long: "TransitionOrderSpiral" becomes "Spiral", and "Spiral"
  // passes unchanged. The comparison is exact, so "spiral" matches no entry and yields an empty
  // reference.
  if (name.starts_with("TransitionOrder")) name.erase(0, 15);
  for (const auto& order : kOrders)
    if (order.name == name) return order.makeTemplate(name);
  return {};
}

const std::vector<std::string>& TransitionTemplates::OrderNames() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const auto& order : kOrders) all.emplace_back(order.name);
    return all;
  }();
  return names;
}
