/*
 * Keeps the scene hierarchy as linked lists of siblings under each parent and converts between
 * local and world poses. Only local values are stored; world values are worked out by walking up
 * the parents on each call. SetParent moves a transform between lists, and each link or unlink
 * marks the array behind GetChild stale.
 */
#include "engine/Transform.h"

#include <optional>

#include "ObjectStore.h"
#include "engine/SceneObject.h"

namespace engine {

// Copies the local pose but no hierarchy links, since the neighbours' pointers would not lead back
// to the copy.
Transform::Transform(const Transform& other)
    : ComponentOf<Transform>(other),
      localPosition_(other.localPosition_),
      localRotation_(other.localRotation_),
      localScale_(other.localScale_) {}

// Children are detached, not destroyed. They keep their local values, which then serve as their
// world pose.
Transform::~Transform() {
  if (parent_ != nullptr) parent_->UnlinkChild(*this);
  for (Transform* child = firstChild_; child != nullptr;) {
    Transform* next = child->nextSibling_;
    child->parent_ = child->previousSibling_ = child->nextSibling_ = nullptr;
    child = next;
  }
}

// Appends at the end. The caller sets child.parent_ and must have unlinked the child from its
// former list.
void Transform::LinkChild(Transform& child) noexcept {
  child.previousSibling_ = lastChild_;
  child.nextSibling_ = nullptr;
  if (lastChild_ != nullptr) {
    lastChild_->nextSibling_ = &child;
  } else {
    firstChild_ = &child;
  }
  lastChild_ = &child;
  ++childCount_;
  childIndexStale_ = true;
}

// Leaves child.parent_ untouched, so the caller must replace it or be destroying the child.
void Transform::UnlinkChild(Transform& child) noexcept {
  if (child.previousSibling_ != nullptr) {
    child.previousSibling_->nextSibling_ = child.nextSibling_;
  } else {
    firstChild_ = child.nextSibling_;
  }
  if (child.nextSibling_ != nullptr) {
    child.nextSibling_->previousSibling_ = child.previousSibling_;
  } else {
    lastChild_ = child.previousSibling_;
  }
  child.previousSibling_ = child.nextSibling_ = nullptr;
  --childCount_;
  childIndexStale_ = true;
}

Matrix4x4 Transform::LocalToWorldMatrix() const {
  const Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
  return parent_ != nullptr ? parent_->LocalToWorldMatrix() * local : local;
}

Vector3 Transform::Position() const {
  return parent_ != nullptr ? parent_->TransformPoint(localPosition_) : localPosition_;
}

void Transform::SetPosition(const Vector3& world) {
  localPosition_ = parent_ != nullptr ? parent_->InverseTransformPoint(world) : world;
}

Quaternion Transform::Rotation() const {
  return parent_ != nullptr ? parent_->Rotation() * localRotation_ : localRotation_;
}

void Transform::SetRotation(const Quaternion& world) {
  // Solves parent * local = world: under a parent turned 90 degrees, a world turn of 120 about the
  // same axis is stored as 30.
  localRotation_ = parent_ != nullptr ? Quaternion::Inverse(parent_->Rotation()) * world : world;
}

Vector3 Transform::LossyScale() const {
  return parent_ != nullptr ? Vector3::Scale(parent_->LossyScale(), localScale_) : localScale_;
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
  if (newParent == parent_) return;
  for (Transform* t = newParent; t != nullptr; t = t->parent_)
    if (t == this) return;  // would make a cycle
  // The world pose to keep, worked out only when it is kept: each part walks up the parents.
  struct Pose {
    Vector3 position;
    Quaternion rotation;
    Vector3 scale;
  };
  std::optional<Pose> kept;
  // Must be read before parent_ changes, as all three go through the old parent.
  if (worldPositionStays) kept = Pose{Position(), Rotation(), LossyScale()};
  if (parent_ != nullptr) parent_->UnlinkChild(*this);
  parent_ = newParent;
  CurrentObjects().componentsChanged = true;  // activity may follow the new parent
  if (parent_ != nullptr) {
    parent_->LinkChild(*this);
    // A child lives where its parent lives.
    auto adopt = [&](auto& self, Transform& t) -> void {
      // Covers the whole subtree. Moving to no parent skips this, so the scene handle and template
      // flag stay as they were.
      t.Owner().sceneHandle_ = parent_->Owner().sceneHandle_;
      t.Owner().isTemplate_ = parent_->Owner().isTemplate_;
      for (Transform* child : t.Children()) self(self, *child);
    };
    adopt(adopt, *this);
  }
  Owner().RefreshActiveInHierarchy();
  if (kept) {
    // The setters convert through the new parent, so they have to follow the relinking.
    SetPosition(kept->position);
    SetRotation(kept->rotation);
    const Vector3 parentScale = parent_ != nullptr ? parent_->LossyScale() : Vector3::One();
    // A kept scale of 6 under a parent scale of 2 gives 3; a zero parent scale gives 0 instead of
    // dividing by zero.
    auto divide = [](float a, float b) { return b != 0 ? a / b : 0.0f; };
    localScale_ = {divide(kept->scale.x, parentScale.x), divide(kept->scale.y, parentScale.y),
                   divide(kept->scale.z, parentScale.z)};
  }
}

Transform& Transform::GetChild(std::size_t index) const {
  if (index >= childCount_) throw IndexOutOfRangeError("Transform child out of bounds");
  // The ends at once, so a loop that takes the first (or last) child away until none is left
  // stays linear.
  if (index == 0) return *firstChild_;
  if (index + 1 == childCount_) return *lastChild_;
  if (childIndexStale_) {
    // Rebuilt once after a change, so further lookups by index need no list walk.
    childIndex_.assign(Children().begin(), Children().end());
    childIndexStale_ = false;
  }
  return *childIndex_[index];
}

Transform* Transform::Find(std::string_view childName) const {
  // Looks at direct children only; among equal names the first in sibling order wins.
  for (Transform* child : Children())
    if (child->Owner().name == childName) return child;
  return nullptr;
}

Transform& Transform::Root() {
  Transform* t = this;
  while (t->parent_ != nullptr) t = t->parent_;
  return *t;
}

bool Transform::IsChildOf(const Transform& ancestor) const {
  // Starts at this transform, so it counts as a child of itself.
  for (const Transform* t = this; t != nullptr; t = t->parent_)
    if (t == &ancestor) return true;
  return false;
}

}  // namespace engine
