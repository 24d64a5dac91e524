/*
 * Steps the engine through frames of chosen length and compares what its objects did with an
 * expected list, which pins down callback order, object lifetime, hierarchy changes and component
 * lookup. Recording components append to a journal vector owned by the fixture, so one list shows
 * the interleaving of several objects and of nested teardowns. A typical test builds objects,
 * clears the journal to drop the creation entries, then steps a frame or destroys something and
 * checks the whole list. Several tests first force the engine to rebuild or compact its internal
 * lists, because order and lookup must survive that.
 */
#include "engine/SceneObject.h"

#include <gmock/gmock.h>

#include <functional>
#include <map>

#include "EngineFixture.h"
#include "engine/FindObjects.h"
#include "engine/Routine.h"
#include "engine/Time.h"

using namespace engine;
using testing::ElementsAre;
using testing_support::EngineTest;

namespace {

/// Writes every callback it receives into a shared journal.
class Recorder : public ComponentOf<Recorder> {
 public:
  // Both arguments have defaults so that the component can be made with none, as
  // AddComponent<Recorder>() does. With a null journal it still takes part in every phase but
  // writes nothing, which suits tests that need its presence and not its entries.
  explicit Recorder(std::vector<std::string>* journal = nullptr, std::string tag = "")
      : journal(journal), tag(std::move(tag)) {}
  // Not owned. A clone made by Instantiate receives the same pointer and tag, so its callbacks
  // land in the same journal as those of its original.
  std::vector<std::string>* journal;
  std::string tag;
  int setting = 0;

  void Note(const std::string& what) {
    // An empty tag leaves the callback's name bare, as in "Awake", while the tag "late" gives
    // "late:Awake". Tests that filter entries rely on that colon.
    if (journal) journal->push_back(tag.empty() ? what : tag + ":" + what);
  }
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void Update() override { Note("Update"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  void OnApplicationQuit() override { Note("OnApplicationQuit"); }
};

// The journal is taken by reference and the suspended coroutine keeps that reference, not a copy,
// so the vector must outlive the routine. Each wait resumes in a different phase of the frame, and
// the entry written after it marks where in the frame that phase falls.
Routine PhaseRoutine(std::vector<std::string>& journal) {
  co_await WaitForFixedTick();
  journal.push_back("routine:fixed");
  co_await WaitForNextFrame();
  journal.push_back("routine:frame");
  co_await WaitForEndOfFrame();
  journal.push_back("routine:endOfFrame");
}

class SceneObjectTest : public EngineTest {
 protected:
  std::vector<std::string> journal;  // outlives the engine's teardown
};

// Covers one frame from end to end. Awake and OnEnable run inside AddComponent, before any step,
// while Start waits for the first frame and comes ahead of its first fixed tick.
TEST_F(SceneObjectTest, CallbacksFollowTheFrameOrder) {
  auto& object = SceneObject::Create("a");
  auto& recorder = object.AddComponent<Recorder>(&journal);
  EXPECT_THAT(journal, ElementsAre("Awake", "OnEnable"));
  journal.clear();
  recorder.StartRoutine(PhaseRoutine(journal));
  // Records the delta time seen inside a fixed tick. It must read the fixed step of 0.02, not the
  // 0.05 of the frame around it, hence "0.020000" in the expected entries.
  auto hook = Engine().AddFixedTickHook([&] { journal.push_back("fixed hook " + std::to_string(Time::DeltaTime())); });

  // 0.05 seconds hold two ticks of 0.02 and leave 0.01 over. The routine's first wait is met in
  // the first tick, after FixedUpdate and before the hook, and its second wait is not met until
  // the Update phase, so the second tick has no routine entry.
  Step(1, 0.05f);  // two fixed ticks are owed
  EXPECT_THAT(journal,
              ElementsAre("Start", "FixedUpdate", "routine:fixed", "fixed hook 0.020000", "FixedUpdate",
                          "fixed hook 0.020000", "Update", "routine:frame", "LateUpdate", "routine:endOfFrame"));
  journal.clear();
  hook.Disconnect();
  // The 0.01 left over plus this 0.02 makes 0.03, so a fixed tick is owed. Without one, the
  // missing hook entry would say nothing about Disconnect.
  Step(1, 0.02f);
  EXPECT_THAT(journal, testing::Not(testing::Contains(testing::StartsWith("fixed hook"))));
  journal.clear();

  // No frame is stepped here, so each of these calls has to send its callbacks before it returns.
  // Awake is not repeated on reactivation, and destruction disables the component before it sends
  // OnDestroy.
  object.SetActive(false);
  object.SetActive(true);
  DestroyImmediate(object);
  EXPECT_THAT(journal, ElementsAre("OnDisable", "OnEnable", "OnDisable", "OnDestroy"));
}

TEST_F(SceneObjectTest, ComponentCreatedDuringAFrameStartsBeforeItIsNextTicked) {
  struct Spawner : ComponentOf<Spawner> {
    std::vector<std::string>* journal = nullptr;
    void Update() override {
      // The object is created while the frame loop is in its Update phase. The flag limits this to
      // one spawn, since a second object would add its own entries in the next frame.
      if (!spawned) SceneObject::Create("late").AddComponent<Recorder>(journal, "late");
      spawned = true;
    }
    bool spawned = false;
  };
  SceneObject::Create("spawner").AddComponent<Spawner>().journal = &journal;
  Step(1, 0.01f);  // no fixed tick owed yet
  // The new component has woken inside AddComponent but gets no Update or LateUpdate in the frame
  // that made it, because it has not been started yet.
  EXPECT_THAT(journal, ElementsAre("late:Awake", "late:OnEnable"));
  journal.clear();
  // 0.01 carried over plus 0.02 makes 0.03 and so one fixed tick. Start has to come before that
  // tick, not merely before Update.
  Step(1, 0.02f);
  EXPECT_THAT(journal, ElementsAre("late:Start", "late:FixedUpdate", "late:Update", "late:LateUpdate"));
}

TEST_F(SceneObjectTest, InactiveObjectsWakeWhenActivated) {
  auto& parent = SceneObject::Create("parent");
  auto& child = parent.CreateChild("child");
  parent.SetActive(false);
  // The child's own flag is still set, but its parent is inactive, so adding the component must
  // not wake it. Awake is put off until the whole chain above is active.
  child.AddComponent<Recorder>(&journal);
  EXPECT_TRUE(journal.empty());
  EXPECT_TRUE(child.ActiveSelf());
  EXPECT_FALSE(child.ActiveInHierarchy());
  parent.SetActive(true);
  // A frame of 0.01 owes no fixed tick, which is why FixedUpdate is absent from the expected
  // entries.
  Step(1, 0.01f);
  EXPECT_THAT(journal, ElementsAre("Awake", "OnEnable", "Start", "Update", "LateUpdate"));
}

TEST_F(SceneObjectTest, RefsReadNoneOnceDestroyed) {
  auto& object = SceneObject::Create("doomed");
  auto& child = object.CreateChild("child");
  Ref<SceneObject> ref(object);
  Ref<SceneObject> childRef(child);
  Ref<Transform> transform(object.GetTransform());
  // Four handles are taken, to the object, its child, its transform and a component, because
  // destroying the object has to end them all. The transform has an instance ID of its own and is
  // not an alias of its object.
  Ref<Recorder> component(object.AddComponent<Recorder>());
  EXPECT_NE(transform->GetInstanceID(), ref->GetInstanceID());

  Destroy(object);
  EXPECT_TRUE(ref) << "Destroy takes effect at the end of the frame";
  EXPECT_TRUE(transform);
  // The end of this frame carries out the pending destruction. From here the handles convert to
  // false, compare equal to nullptr and return a null pointer from Get, while access through the
  // arrow throws instead of reading a dead object.
  Step();
  EXPECT_FALSE(ref);
  EXPECT_FALSE(transform) << "a transform goes with its object";
  EXPECT_FALSE(childRef);
  EXPECT_FALSE(component);
  EXPECT_TRUE(ref == nullptr);
  EXPECT_EQ(ref.Get(), nullptr);
  EXPECT_THROW((void)ref->name, NullReferenceError);

  auto& other = SceneObject::Create("other");
  Ref<Recorder> removed(other.AddComponent<Recorder>());
  // Destroying a component takes it off its object but leaves the object alive, so the lookup that
  // follows finds nothing on an owner that is still valid.
  DestroyImmediate(*removed);
  EXPECT_FALSE(removed);
  EXPECT_TRUE(Ref<SceneObject>(other));
  EXPECT_FALSE(other.GetComponent<Recorder>());
}

TEST_F(SceneObjectTest, DelayedDestroyWaitsForItsTime) {
  Ref<SceneObject> ref(SceneObject::Create("later"));
  // The delay is counted in engine time. After two frames of 0.1 only 0.2 seconds have passed,
  // less than 0.25, so the object is alive; the third frame reaches 0.3 and it is gone.
  Destroy(*ref, 0.25f);
  Step(2, 0.1f);
  EXPECT_TRUE(ref);
  Step(1, 0.1f);
  EXPECT_FALSE(ref);
}

TEST_F(SceneObjectTest, InstantiateCopiesSettingsAndChildrenAndWakesOnlyTheClone) {
  // A template is kept out of the running scene: its components receive no callbacks and Find does
  // not return it. This makes every journal entry below the work of the clone.
  auto& original = SceneObject::CreateTemplate("Block");
  auto& recorder = original.AddComponent<Recorder>(&journal, "t");
  recorder.setting = 7;
  auto& child = original.CreateChild("Child");
  child.GetTransform().SetLocalPosition({1, 2, 3});
  child.AddComponent<Recorder>(&journal, "c");
  EXPECT_TRUE(journal.empty()) << "a template is never woken";
  EXPECT_FALSE(SceneObject::Find("Block"));

  auto& parent = SceneObject::Create("Parent");
  parent.GetTransform().SetPosition({10, 0, 0});
  // Copies the whole tree under the given parent. Only the root's name gains "(Clone)"; the child
  // keeps its name and its local position.
  auto& clone = Instantiate(original, &parent.GetTransform());
  EXPECT_EQ(clone.name, "Block(Clone)");
  EXPECT_EQ(clone.GetComponent<Recorder>()->setting, 7);
  ASSERT_EQ(clone.GetTransform().ChildCount(), 1u);
  auto& clonedChild = clone.GetTransform().GetChild(0).Owner();
  EXPECT_EQ(clonedChild.name, "Child");
  // The child's local (1, 2, 3) is kept and the parent stands at (10, 0, 0), which gives (11, 2,
  // 3) in the world.
  EXPECT_EQ(clonedChild.GetTransform().Position(), Vector3(11, 2, 3));
  // The root's component gets both Awake and OnEnable before the child's gets either, so waking
  // goes object by object down the tree and not callback by callback.
  EXPECT_THAT(journal, ElementsAre("t:Awake", "t:OnEnable", "c:Awake", "c:OnEnable"));
  EXPECT_NE(clone.GetComponent<Recorder>().Get(), original.GetComponent<Recorder>().Get());
}

TEST_F(SceneObjectTest, TransformsComposeThroughParents) {
  auto& parent = SceneObject::Create("p");
  auto& child = parent.CreateChild("c");
  parent.GetTransform().SetPosition({1, 0, 0});
  parent.GetTransform().SetLocalEulerAngles({0, 90, 0});
  parent.GetTransform().SetLocalScale({2, 2, 2});
  child.GetTransform().SetLocalPosition({0, 0, 1});

  // The order is scale, then rotate, then move. Local (0, 0, 1) doubles to (0, 0, 2), a quarter
  // turn about y makes it (2, 0, 0), and the parent's (1, 0, 0) brings it to (3, 0, 0).
  const Vector3 world = child.GetTransform().Position();
  EXPECT_NEAR(world.x, 3, 1e-5);
  EXPECT_NEAR(world.y, 0, 1e-5);
  EXPECT_NEAR(world.z, 0, 1e-5);
  EXPECT_NEAR(child.GetTransform().LossyScale().x, 2, 1e-6);

  // Re-parenting keeps the world pose unless asked not to.
  child.GetTransform().SetParent(nullptr, true);
  EXPECT_NEAR(child.GetTransform().Position().x, 3, 1e-5);
  // With no parent left to supply the scale of 2, keeping the world pose means writing it into the
  // child's own local scale.
  EXPECT_NEAR(child.GetTransform().LocalScale().x, 2, 1e-5);
  child.GetTransform().SetParent(&parent.GetTransform(), false);
  // Local (3, 0, 0) kept: turned a quarter about y, doubled, moved by the parent's (1, 0, 0).
  EXPECT_NEAR(child.GetTransform().Position().x, 1, 1e-4);
  // Local (3, 0, 0) doubles to (6, 0, 0), and the same quarter turn that took +z to +x takes +x to
  // -z, giving (0, 0, -6). The parent's offset then makes it (1, 0, -6).
  EXPECT_NEAR(child.GetTransform().Position().z, -6, 1e-4);
}

TEST_F(SceneObjectTest, ShutdownSendsQuitThenDestroysEverything) {
  struct QuitsOnly : ComponentOf<QuitsOnly> {  // no per-frame callback, and still told of the quit
    std::vector<std::string>* journal = nullptr;
    void OnApplicationQuit() override { journal->push_back("quits only:OnApplicationQuit"); }
  };
  Ref<SceneObject> object(SceneObject::Create("a"));
  object->AddComponent<Recorder>(&journal);
  object->AddComponent<QuitsOnly>().journal = &journal;
  Step();
  journal.clear();
  // The quit notice reaches both components before the first OnDisable, so a component told of the
  // quit can still count on its neighbours. Shutdown then destroys the object, and the handle can
  // still be asked afterwards and reads as empty.
  Engine().Shutdown();
  EXPECT_THAT(journal, ElementsAre("OnApplicationQuit", "quits only:OnApplicationQuit", "OnDisable", "OnDestroy"));
  EXPECT_FALSE(object);
}

struct UpdatesOnly : ComponentOf<UpdatesOnly> {
  void Update() override {}
};
// The second template argument is the component type to derive from. This type therefore counts as
// an UpdatesOnly in lookups, and its frame callbacks include the Update declared there.
struct AlsoLate : ComponentOf<AlsoLate, UpdatesOnly> {
  std::vector<std::string>* journal = nullptr;
  void Update() override { journal->push_back("Update"); }
  void LateUpdate() override { journal->push_back("LateUpdate"); }
};
struct Hidden : ComponentOf<Hidden> {
 private:
  void FixedUpdate() override {}  // not visible to the check: counted as used
};

TEST_F(SceneObjectTest, TheFrameLoopVisitsOnlyTheCallbacksATypeOverrides) {
  // The result is a set of bits, one for each per-frame callback the type overrides, and it can be
  // asked of a component that belongs to no object.
  EXPECT_EQ(UpdatesOnly().FrameCallbacks(), Component::kUpdate);
  EXPECT_EQ(AlsoLate().FrameCallbacks(), Component::kUpdate | Component::kLateUpdate);
  EXPECT_EQ(Hidden().FrameCallbacks(), Component::kFixedUpdate);
  // Recorder overrides Awake, Start and others as well, but these add no bit, since the set covers
  // just the three per-frame phases.
  EXPECT_EQ(Recorder().FrameCallbacks(), Component::kFixedUpdate | Component::kUpdate | Component::kLateUpdate);
  SceneObject::Create("late").AddComponent<AlsoLate>().journal = &journal;
  Step(1, 0.01f);
  EXPECT_THAT(journal, ElementsAre("Update", "LateUpdate"));
}

TEST_F(SceneObjectTest, ComponentsAreFoundByTheirOwnTypeAndByEveryTypeTheyDeriveFrom) {
  auto& object = SceneObject::Create("object");
  auto& late = object.AddComponent<AlsoLate>();  // an UpdatesOnly too
  auto& recorder = object.AddComponent<Recorder>();
  auto& updates = object.AddComponent<UpdatesOnly>();
  auto& transform = object.GetTransform();  // final, and not among the components
  // Two components match this type, and the single lookup returns the one added first, which is
  // the derived one. Asking for Component matches everything added and gives the same answer.
  EXPECT_EQ(object.GetComponent<UpdatesOnly>().Get(), &late);
  EXPECT_EQ(object.GetComponent<AlsoLate>().Get(), &late);
  EXPECT_EQ(object.GetComponent<Recorder>().Get(), &recorder);
  EXPECT_EQ(object.GetComponent<Component>().Get(), &late);
  EXPECT_FALSE(object.GetComponent<Hidden>());
  EXPECT_FALSE(object.GetComponent<Transform>());
  EXPECT_EQ(transform.Owner().GetComponents<UpdatesOnly>().size(), 2u);
  EXPECT_EQ(object.GetComponents<UpdatesOnly>()[1].Get(), &updates);
  // Three components were added. The transform is reached through GetTransform and is not counted
  // here.
  EXPECT_EQ(object.GetComponents<Component>().size(), 3u);
}

TEST_F(SceneObjectTest, AnErrorInACallbackIsLoggedAndTheFrameGoesOn) {
  struct Thrower : ComponentOf<Thrower> {
    void Update() override { throw Error("boom"); }
  };
  // The throwing object is created first so that its Update comes ahead of the recorder's. The
  // recorder's entry then shows that the loop went on past the exception.
  SceneObject::Create("t").AddComponent<Thrower>();
  SceneObject::Create("r").AddComponent<Recorder>(&journal);
  Step();
  EXPECT_THAT(log.OfType(LogType::Exception), ElementsAre("Error: boom"));
  EXPECT_THAT(journal, testing::Contains("Update"));
}

// Reads the order by walking Children, while the test below also reads it by index through
// GetChild. The two must agree after every change.
std::vector<std::string> ChildNames(const Transform& parent) {
  std::vector<std::string> names;
  for (const Transform* child : parent.Children()) names.push_back(child->Owner().name);
  return names;
}

TEST_F(SceneObjectTest, ChildrenKeepTheOrderTheyWereAddedInThroughRemovalsAndReparenting) {
  auto& parent = SceneObject::Create("parent");
  auto& elsewhere = SceneObject::Create("elsewhere");
  std::map<std::string, SceneObject*> child;
  for (const char* name : {"a", "b", "c", "d", "e"}) child[name] = &parent.CreateChild(name);
  (void)parent.GetTransform().GetChild(2);  // builds the index that each change below must refresh
  Transform& b = child["b"]->GetTransform();
  // The steps build on one another, so their order matters. The raw pointers in the map and the
  // reference b go stale once their object is destroyed, and no later step may use them.
  const struct {
    const char* change;
    std::function<void()> make;
    std::vector<std::string> order;
  } steps[] = {
      {"the middle one destroyed", [&] { DestroyImmediate(*child["c"]); }, {"a", "b", "d", "e"}},
      {"the first destroyed", [&] { DestroyImmediate(*child["a"]); }, {"b", "d", "e"}},
      {"one moved away and back goes last",
       [&] {
         b.SetParent(&elsewhere.GetTransform());
         b.SetParent(&parent.GetTransform());
       },
       {"d", "e", "b"}},
      {"the last destroyed", [&] { DestroyImmediate(*child["b"]); }, {"d", "e"}},
      {"one added after removals", [&] { parent.CreateChild("f"); }, {"d", "e", "f"}},
      {"a frame's compaction", [&] { Step(); }, {"d", "e", "f"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.change);
    step.make();
    const Transform& t = parent.GetTransform();
    EXPECT_EQ(ChildNames(t), step.order);
    ASSERT_EQ(t.ChildCount(), step.order.size());
    // Reading by index after each step also builds the index anew, so the next change again meets
    // one that is already built and has to refresh it.
    for (std::size_t i = 0; i < step.order.size(); ++i) EXPECT_EQ(t.GetChild(i).Owner().name, step.order[i]);
    EXPECT_THROW((void)t.GetChild(step.order.size()), IndexOutOfRangeError);
  }
  EXPECT_EQ(elsewhere.GetTransform().ChildCount(), 0u);
}

TEST_F(SceneObjectTest, DestroyingATreeDisablesParentFirstAndDestroysChildrenFirstInSiblingOrder) {
  auto& root = SceneObject::Create("root");
  root.AddComponent<Recorder>(&journal, "root");
  for (const char* name : {"a", "gone", "b", "c"}) root.CreateChild(name).AddComponent<Recorder>(&journal, name);
  Transform& b = *root.GetTransform().Find("b");
  b.Owner().CreateChild("b1").AddComponent<Recorder>(&journal, "b1");
  // Removing a middle child first leaves a gap between "a" and "b", so the teardown below has to
  // walk the siblings correctly across it.
  DestroyImmediate(root.GetTransform().Find("gone")->Owner());
  journal.clear();
  // Two separate walks take place. Disabling goes down the tree, root, a, b, b1, c, and ends
  // before the first OnDestroy. Destruction then goes up from the leaves, so b1 comes before b and
  // the root last.
  DestroyImmediate(root);
  EXPECT_THAT(journal, ElementsAre("root:OnDisable", "a:OnDisable", "b:OnDisable", "b1:OnDisable", "c:OnDisable",
                                   "a:OnDestroy", "b1:OnDestroy", "b:OnDestroy", "c:OnDestroy", "root:OnDestroy"));
}

TEST_F(SceneObjectTest, ADestroyCallbackThatTearsDownAnotherTreeLeavesTheOuterTeardownWhole) {
  struct DestroysOnDestroy : ComponentOf<DestroysOnDestroy> {
    SceneObject* other = nullptr;
    void OnDestroy() override { DestroyImmediate(*other); }
  };
  auto& other = SceneObject::Create("other");
  other.AddComponent<Recorder>(&journal, "other");
  for (const char* name : {"x", "y"}) other.CreateChild(name).AddComponent<Recorder>(&journal, name);
  auto& root = SceneObject::Create("root");
  for (const char* name : {"a", "b", "c"}) root.CreateChild(name).AddComponent<Recorder>(&journal, name);
  // Added after the recorder on "a", so "a:OnDestroy" is written before the nested teardown
  // begins. The other tree is then disabled and destroyed in full before the outer walk goes on to
  // b and c.
  root.GetTransform().Find("a")->Owner().AddComponent<DestroysOnDestroy>().other = &other;
  journal.clear();
  DestroyImmediate(root);
  EXPECT_THAT(journal, ElementsAre("a:OnDisable", "b:OnDisable", "c:OnDisable", "a:OnDestroy", "other:OnDisable",
                                   "x:OnDisable", "y:OnDisable", "x:OnDestroy", "y:OnDestroy", "other:OnDestroy",
                                   "b:OnDestroy", "c:OnDestroy"));
  EXPECT_TRUE(AllSceneObjects().empty());
}

TEST_F(SceneObjectTest, ACallbackOfATeardownThatDestroysALaterSiblingLeavesItOutOfTheWalk) {
  struct DestroysOnCallback : ComponentOf<DestroysOnCallback> {
    SceneObject* target = nullptr;
    bool onDisable = false;
    void OnDisable() override {
      if (onDisable) DestroyImmediate(*target);
    }
    void OnDestroy() override {
      // When the target was already destroyed during disabling, the pointer is stale by now, so
      // this callback must leave it alone.
      if (!onDisable) DestroyImmediate(*target);
    }
  };
  for (const bool onDisable : {false, true}) {
    auto& root = SceneObject::Create("root");
    for (const char* name : {"a", "b", "c"}) root.CreateChild(name).AddComponent<Recorder>(&journal, name);
    auto& destroyer = root.GetTransform().GetChild(0).Owner().AddComponent<DestroysOnCallback>();
    destroyer.target = &root.GetTransform().GetChild(1).Owner();
    destroyer.onDisable = onDisable;
    journal.clear();
    // If b is destroyed while a is being disabled, it gets both of its callbacks at once and the
    // walk goes on to c. If it is destroyed from a's OnDestroy, the order looks like an ordinary
    // teardown, and the check is that b appears just once.
    DestroyImmediate(root);
    const std::vector<std::string> expected =
        onDisable ? std::vector<std::string>{"a:OnDisable", "b:OnDisable", "b:OnDestroy",
                                             "c:OnDisable", "a:OnDestroy", "c:OnDestroy"}
                  : std::vector<std::string>{"a:OnDisable", "b:OnDisable", "c:OnDisable",
                                             "a:OnDestroy", "b:OnDestroy", "c:OnDestroy"};
    EXPECT_EQ(journal, expected) << (onDisable ? "destroyed while disabling" : "destroyed while destroying");
    EXPECT_TRUE(AllSceneObjects().empty());
  }
}

TEST_F(SceneObjectTest, AnObjectDestroyedAgainFromItsOwnDestroyCallbackIsTornDownOnce) {
  struct DestroysItsObject : ComponentOf<DestroysItsObject> {
    std::vector<std::string>* journal = nullptr;
    void OnDestroy() override {
      journal->push_back(IsActiveAndEnabled() ? "OnDestroy, active" : "OnDestroy, inactive");
      // Asks again for a destruction that is already under way. The call must do nothing, or this
      // callback would run a second time and leave a second entry. The component already reads as
      // inactive, because disabling comes first.
      DestroyImmediate(Owner());
    }
  };
  SceneObject::Create("object").AddComponent<DestroysItsObject>().journal = &journal;
  DestroyImmediate(*SceneObject::Find("object"));
  EXPECT_THAT(journal, ElementsAre("OnDestroy, inactive"));
}

// A callback that destroys its own object, or its own component, at once runs on to its end on
// memory that is still there: the object is dead to every handle at once and freed with the frame.
TEST_F(SceneObjectTest, ACallbackThatDestroysItsOwnObjectAtOnceRunsOnToItsEnd) {
  struct EndsItself : ComponentOf<EndsItself> {
    std::vector<std::string>* journal = nullptr;
    bool componentOnly = false;
    std::string said = "not yet";
    Ref<EndsItself> self;
    void Update() override {
      self = Ref<EndsItself>(this);
      if (componentOnly)
        DestroyImmediate(*this);
      else
        DestroyImmediate(Owner());
      journal->push_back(self ? "still alive" : "dead to handles");
      said = "after";  // its own member, written once its object was destroyed
    }
    // The destructor reports what the member held when the memory was released. "freed, after"
    // shows that the write made after the destruction landed first and that the release came
    // later, within the same step.
    ~EndsItself() override { journal->push_back("freed, " + said); }
  };
  for (const bool componentOnly : {false, true}) {
    journal.clear();
    auto& object = SceneObject::Create("object");
    auto& ends = object.AddComponent<EndsItself>();
    ends.journal = &journal;
    ends.componentOnly = componentOnly;
    Step();
    EXPECT_THAT(journal, ElementsAre("dead to handles", "freed, after")) << componentOnly;
    EXPECT_EQ(SceneObject::Find("object") == nullptr, !componentOnly);
    // In this round the object outlives its component. It is removed so that the next round's
    // lookup by the same name cannot find it.
    if (componentOnly) DestroyImmediate(object);
  }
}

TEST_F(SceneObjectTest, AnObjectActivatedAgainIsTickedAgainAfterTheListsWereRebuiltWithoutIt) {
  auto& object = SceneObject::Create("object");
  object.AddComponent<Recorder>(&journal);
  Step();
  object.SetActive(false);
  SceneObject::Create("other").AddComponent<UpdatesOnly>();  // its start rebuilds the frame's lists
  Step();
  journal.clear();
  // The rebuild left the inactive object out of the frame's lists, so activation has to put it
  // back. Start is missing from the expected entries because it ran in the first frame and is not
  // repeated.
  object.SetActive(true);
  Step(1, 0.01f);
  EXPECT_THAT(journal, ElementsAre("OnEnable", "Update", "LateUpdate"));
}

TEST_F(SceneObjectTest, CreationOrderHoldsAcrossDestructionsAndTheListsCompaction) {
  std::vector<Ref<SceneObject>> made;
  const auto make = [&](const std::string& name) {
    auto& object = SceneObject::Create(name);
    object.AddComponent<Recorder>(&journal, name);
    made.emplace_back(object);
  };
  for (int i = 0; i < 6; ++i) make("o" + std::to_string(i));
  // Steps a frame and returns who was updated, in order. The step also lets the engine compact its
  // lists, so calling this changes state as well as reading it. The leading colon in ":Update"
  // keeps FixedUpdate and LateUpdate entries out.
  const auto updated = [&] {
    journal.clear();
    Step();
    std::vector<std::string> names;
    for (const auto& entry : journal)
      if (entry.ends_with(":Update")) names.push_back(entry.substr(0, entry.find(':')));
    return names;
  };
  // Reads the list of all objects, which is checked next to the order of updates because both have
  // to keep creation order.
  const auto listed = [] {
    std::vector<std::string> names;
    for (const auto& object : AllSceneObjects()) names.push_back(object->name);
    return names;
  };
  // Handles stay in the vector after their object dies, so an index keeps naming the same object:
  // made[5] is o5 throughout.
  DestroyImmediate(*made[1]);
  DestroyImmediate(*made[3]);
  EXPECT_THAT(updated(), ElementsAre("o0", "o2", "o4", "o5"));
  // After the compaction o4 sits elsewhere in the list: destroying it must still find it.
  DestroyImmediate(*made[4]);
  make("o6");
  DestroyImmediate(*made[0]);
  EXPECT_FALSE(made[4]);
  EXPECT_THAT(updated(), ElementsAre("o2", "o5", "o6"));
  EXPECT_THAT(listed(), ElementsAre("o2", "o5", "o6"));
  make("o7");
  DestroyImmediate(*made[5]);
  EXPECT_THAT(updated(), ElementsAre("o2", "o6", "o7"));
  EXPECT_THAT(listed(), ElementsAre("o2", "o6", "o7"));
}

TEST_F(SceneObjectTest, EnablingAndDisablingAComponentCallsBackAndTicksItFromTheNextFrame) {
  // Returns the entries since the last call and clears the journal, so each check below covers
  // just its own stretch.
  const auto seen = [&] {  // the fixed ticks a frame owes are beside the point here
    std::vector<std::string> entries;
    for (const auto& entry : journal)
      if (!entry.ends_with("FixedUpdate")) entries.push_back(entry);
    journal.clear();
    return entries;
  };
  auto& object = SceneObject::Create("o");
  auto& early = object.AddComponent<Recorder>(&journal, "early");
  early.SetEnabled(false);  // before its first frame: it starts only once enabled
  Step();
  EXPECT_THAT(seen(), ElementsAre("early:Awake", "early:OnEnable", "early:OnDisable"));
  early.SetEnabled(true);
  Step();
  // Start was held back while the component was disabled and runs now, once. The last check of
  // this test has the same sequence without Start.
  EXPECT_THAT(seen(), ElementsAre("early:OnEnable", "early:Start", "early:Update", "early:LateUpdate"));
  early.SetEnabled(false);
  // Another component starting makes the frame rebuild its list while this one is off.
  object.AddComponent<Recorder>();
  Step();
  EXPECT_THAT(seen(), ElementsAre("early:OnDisable"));
  early.SetEnabled(true);
  Step();
  EXPECT_THAT(seen(), ElementsAre("early:OnEnable", "early:Update", "early:LateUpdate"));
}

TEST_F(SceneObjectTest, AChildMovedFromUnderAnInactiveParentTicksAgain) {
  auto& parent = SceneObject::Create("parent");
  auto& child = parent.CreateChild("child");
  child.AddComponent<Recorder>(&journal, "child");
  Step();
  parent.SetActive(false);
  Step();
  journal.clear();
  // The child's own active flag was never cleared; it was inactive through its parent alone.
  // Leaving that parent has to recompute its state at once and put it back among the ticked
  // components.
  child.GetTransform().SetParent(nullptr);
  EXPECT_TRUE(child.ActiveInHierarchy());
  Step();
  EXPECT_THAT(journal, testing::Contains("child:Update"));
}

}  // namespace
