// Position, rotation and scale of a scene object, relative to its parent.
#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

#include "engine/Component.h"
#include "engine/Export.h"
#include "engine/Matrix4x4.h"
#include "engine/Quaternion.h"
#include "engine/Vector.h"

namespace engine {

/// The transform every scene object has: local values plus a place in the hierarchy.
class TESSERA_ENGINE_API Transform final : public ComponentOf<Transform> {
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
  /// Re-parents; with `worldPositionStays` the world pose is kept, otherwise the local one. The
  /// transform becomes its new parent's last child.
  void SetParent(Transform* newParent, bool worldPositionStays = true);

  /// The children in the order they were added, as a range of `Transform*`. Re-parenting a child
  /// while the range is walked is not allowed; copy it first (into a vector, say).
  class ChildRange {
   public:
    class Iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = Transform*;
      using difference_type = std::ptrdiff_t;
      using pointer = Transform* const*;
      using reference = Transform*;
      Iterator() = default;
      explicit Iterator(Transform* at) noexcept : at_(at) {}
      Transform* operator*() const noexcept { return at_; }
      Iterator& operator++() noexcept {
        at_ = at_->nextSibling_;
        return *this;
      }
      Iterator operator++(int) noexcept {
        Iterator was = *this;
        ++*this;
        return was;
      }
      bool operator==(const Iterator& other) const noexcept { return at_ == other.at_; }

     private:
      Transform* at_ = nullptr;
    };
    explicit ChildRange(Transform* first) noexcept : first_(first) {}
    Iterator begin() const noexcept { return Iterator(first_); }
    Iterator end() const noexcept { return Iterator(); }

   private:
    Transform* first_;
  };
  ChildRange Children() const noexcept { return ChildRange(firstChild_); }
  std::size_t ChildCount() const noexcept { return childCount_; }
  /// The child at `index`; raises an index error past the end. The first and the last are found at
  /// once; others through an index of the children built again after each change to them.
  Transform& GetChild(std::size_t index) const;
  /// The first direct child whose object has this name, or nullptr.
  Transform* Find(std::string_view name) const;
  /// The topmost ancestor (itself at the root).
  Transform& Root();
  bool IsChildOf(const Transform& ancestor) const;

 private:
  friend class SceneObject;
  /// The transform of `owner`, whose life flag it shares.
  explicit Transform(PartOf owner) : ComponentOf<Transform>(owner) {}

  Vector3 localPosition_ = Vector3::Zero();
  Quaternion localRotation_ = Quaternion::Identity();
  Vector3 localScale_ = Vector3::One();
  Transform* parent_ = nullptr;
  // The children form a list through their sibling links, so one leaves its parent in constant
  // time however many siblings it has, and the order stays the order they were added in.
  Transform* firstChild_ = nullptr;
  Transform* lastChild_ = nullptr;
  Transform* previousSibling_ = nullptr;
  Transform* nextSibling_ = nullptr;
  std::size_t childCount_ = 0;
  mutable std::vector<Transform*> childIndex_;  // GetChild's; stale after a change to the children
  mutable bool childIndexStale_ = false;
  void LinkChild(Transform& child) noexcept;
  void UnlinkChild(Transform& child) noexcept;
};

}  // namespace engine
