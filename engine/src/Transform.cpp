/*
 * Stores a pose relative to the parent and works out world values on demand by recursing up the
 * parent chain; the world setters apply the inverse. No world value is kept, so a change to a
 * parent shows at once in its descendants. Links run both ways, parent_ upward and children_
 * downward, and SetParent and the destructor keep the two in step.
 */
#include "engine/Transform.h"

#include <algorithm>
#include <optional>

#include "EngineState.h"
#include "engine/SceneObject.h"

namespace engine {

// Takes the local pose only: the links stay with the original, whose parent does not list the
// copy.
Transform::Transform(const Transform& other)
    : ComponentOf<Transform>(other),
      localPosition_(other.localPosition_),
      localRotation_(other.localRotation_),
      localScale_(other.localScale_) {}

Transform::~Transform() {
  if (parent_ != nullptr) std::erase(parent_->children_, this);
  // Children become roots with their local values untouched, so those values are now read as world
  // values.
  for (Transform* child : children_) child->parent_ = nullptr;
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
  // Rotation() multiplies parent by local, so the inverse must stand on the left to cancel the
  // parent.
  localRotation_ = parent_ != nullptr ? Quaternion::Inverse(parent_->Rotation()) * world : world;
}

Vector3 Transform::LossyScale() const {
  // Multiplies axis by axis and ignores rotation: parent 2 and local 3 give 6.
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
  // Must run before parent_ changes, since all three read through the old parent.
  if (worldPositionStays) kept = Pose{Position(), Rotation(), LossyScale()};
  if (parent_ != nullptr) std::erase(parent_->children_, this);
  parent_ = newParent;
  CurrentState().componentsChanged = true;  // activity may follow the new parent
  if (parent_ != nullptr) {
    parent_->children_.push_back(this);
    // A child lives where its parent lives.
    auto adopt = [&](auto& self, Transform& t) -> void {
      t.Owner().sceneHandle_ = parent_->Owner().sceneHandle_;
      t.Owner().isTemplate_ = parent_->Owner().isTemplate_;
      for (Transform* child : t.children_) self(self, *child);
    };
    // Every descendant takes the values of the new parent, not only this transform.
    adopt(adopt, *this);
  }
  Owner().RefreshActiveInHierarchy();
  if (kept) {
    SetPosition(kept->position);
    SetRotation(kept->rotation);
    const Vector3 parentScale = parent_ != nullptr ? parent_->LossyScale() : Vector3::One();
    // World scale 6 under a parent of 2 gives local 3; a zero parent axis gives 0 instead of a
    // division by zero.
    auto divide = [](float a, float b) { return b != 0 ? a / b : 0.0f; };
    localScale_ = {divide(kept->scale.x, parentScale.x), divide(kept->scale.y, parentScale.y),
                   divide(kept->scale.z, parentScale.z)};
  }
}

Transform& Transform::GetChild(std::size_t index) const {
  if (index >= children_.size()) throw IndexOutOfRangeError("Transform child out of bounds");
  return *children_[index];
}

// Looks at direct children only; the first match in list order wins.
Transform* Transform::Find(std::string_view childName) const {
  for (Transform* child : children_)
    if (child->Owner().name == childName) return child;
  return nullptr;
}

Transform& Transform::Root() {
  Transform* t = this;
  while (t->parent_ != nullptr) t = t->parent_;
  return *t;
}

// A transform counts as a child of itself.
bool Transform::IsChildOf(const Transform& ancestor) const {
  for (const Transform* t = this; t != nullptr; t = t->parent_)
    if (t == &ancestor) return true;
  return false;
}

}  // namespace engine
