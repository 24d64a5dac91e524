// Position, rotation and scale of a scene object, relative to its parent.
#pragma once

#include <vector>

#include "engine/Component.h"
#include "engine/Matrix4x4.h"
#include "engine/Quaternion.h"
#include "engine/Vector.h"

namespace engine {

/// The transform every scene object has: local values plus a place in the hierarchy.
class Transform final : public ComponentOf<Transform> {
 public:
  Transform() = default;
  /// Copies the local values; the copy has no parent and no children.
  Transform(const Transform& other);
  ~Transform() override;

  Vector3 LocalPosition() const { return localPosition_; }
  void SetLocalPosition(const Vector3& value) { localPosition_ = value; }
  Quaternion LocalRotation() const { return localRotation_; }
  void SetLocalRotation(const Quaternion& value) { localRotation_ = value; }
  Vector3 LocalScale() const { return localScale_; }
  void SetLocalScale(const Vector3& value) { localScale_ = value; }
  Vector3 LocalEulerAngles() const { return localRotation_.EulerAngles(); }
  void SetLocalEulerAngles(const Vector3& degrees) { localRotation_ = Quaternion::Euler(degrees); }

  /// World-space position.
  Vector3 Position() const;
  void SetPosition(const Vector3& world);
  /// World-space rotation.
  Quaternion Rotation() const;
  void SetRotation(const Quaternion& world);
  Vector3 EulerAngles() const { return Rotation().EulerAngles(); }
  void SetEulerAngles(const Vector3& degrees) { SetRotation(Quaternion::Euler(degrees)); }
  /// World-space scale, exact when no parent is rotated against a non-uniform scale.
  Vector3 LossyScale() const;

  Vector3 Forward() const { return Rotation() * Vector3::Forward(); }
  Vector3 Up() const { return Rotation() * Vector3::Up(); }
  Vector3 Right() const { return Rotation() * Vector3::Right(); }

  Matrix4x4 LocalToWorldMatrix() const;
  Matrix4x4 WorldToLocalMatrix() const { return LocalToWorldMatrix().Inverse(); }
  Vector3 TransformPoint(const Vector3& local) const { return LocalToWorldMatrix().MultiplyPoint3x4(local); }
  Vector3 InverseTransformPoint(const Vector3& world) const { return WorldToLocalMatrix().MultiplyPoint3x4(world); }

  /// The parent, or nullptr at the root.
  Transform* Parent() const noexcept { return parent_; }
  /// Re-parents; with `worldPositionStays` the world pose is kept, otherwise the local one.
  void SetParent(Transform* newParent, bool worldPositionStays = true);
  const std::vector<Transform*>& Children() const noexcept { return children_; }
  std::size_t ChildCount() const noexcept { return children_.size(); }
  /// The child at `index`; raises an index error past the end.
  Transform& GetChild(std::size_t index) const;
  /// The first direct child whose object has this name, or nullptr.
  Transform* Find(std::string_view name) const;
  /// The topmost ancestor (itself at the root).
  Transform& Root();
  bool IsChildOf(const Transform& ancestor) const;

 private:
  Vector3 localPosition_ = Vector3::Zero();
  Quaternion localRotation_ = Quaternion::Identity();
  Vector3 localScale_ = Vector3::One();
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
};

}  // namespace engine
