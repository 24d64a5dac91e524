// The bridge against a real embedded JVM: how methods are chosen, what crosses, what fails.
#include "engine/java/JavaBridge.h"

#include <gmock/gmock.h>

#include <thread>

#include "JavaFixture.h"

namespace {

using engine::java::JavaClass;
using engine::java::JavaError;
using engine::java::JavaObject;
using engine::java::LiveProxyCount;
using Text = std::optional<std::string>;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The dotted Java name the proxies are made from, and the same form ClassName() gives back.
constexpr const char* kProbe = "com.tessera.standin.Probe";

// The C++ argument type picks the Java parameter type: a plain int finds int, std::int64_t finds
// long, and a text finds String. Each overload answers with the type it was declared for, so the
// returned text shows which one ran.
TEST(JavaBridgeTest, PicksTheOverloadReflectionWould) {
  const JavaClass probe(kProbe);
  const JavaClass player(engine::java::kPlayerClassName);
  const auto activity = player.GetStatic<JavaObject>("currentActivity");
  const auto made = probe.CallStatic<JavaObject>("make", "p");
  EXPECT_EQ(probe.CallStatic<Text>("pick", "s"), "String:s");
  EXPECT_EQ(probe.CallStatic<Text>("pick", 3), "int:3");
  EXPECT_EQ(probe.CallStatic<Text>("pick", std::int64_t{4}), "long:4");
  EXPECT_EQ(probe.CallStatic<Text>("pick", 1.5f), "float:1.5");
  EXPECT_EQ(probe.CallStatic<Text>("pick", true), "boolean:true");
  EXPECT_EQ(probe.CallStatic<Text>("pick", activity), "Context");  // a subclass where Context is declared
  // A Probe is neither a text, a number nor a Context, so only the Object overload can take it.
  EXPECT_EQ(probe.CallStatic<Text>("pick", made), "Object");
  // The int argument is widened to a double on the way, hence "2.0" and not "2".
  EXPECT_EQ(probe.CallStatic<Text>("widen", 2), "double:2.0");
  // An int is boxed for an Integer parameter, and a null can go there too because Integer is a
  // reference type.
  EXPECT_EQ(probe.CallStatic<Text>("boxed", 5), "Integer:5");
  EXPECT_EQ(probe.CallStatic<Text>("boxed", nullptr), "Integer:null");
  EXPECT_EQ(probe.CallStatic<Text>("context", activity), "Context:MainActivity");
  EXPECT_EQ(probe.CallStatic<std::int64_t>("add", 2, std::int64_t{40}), 42);
  EXPECT_EQ(made.Call<Text>("getName"), "p");
  EXPECT_EQ(made.ClassName(), kProbe);
  // null fits String, Context and Object; neither of the first two is more specific.
  EXPECT_THROW(probe.CallStatic<Text>("pick", nullptr), engine::AmbiguousMatchError);
}

TEST(JavaBridgeTest, TextsCrossInUtf8BothWaysAndNullIsNone) {
  const JavaClass probe(kProbe);
  // The last text gives its length, 6, because a plain literal would end at the embedded nul. That
  // nul and the emoji are the characters JNI's modified UTF-8 encodes differently from standard
  // UTF-8.
  const std::string texts[] = {"", "plain", "不是 any sdk", "emoji \xF0\x9F\x98\x80 end", std::string("nul\0in", 6)};
  for (const std::string& text : texts) EXPECT_EQ(probe.CallStatic<Text>("echo", text), text);
  // 0xC3 opens a two-byte sequence but a space follows, so that one byte becomes U+FFFD (EF BF BD)
  // and the text around it survives.
  EXPECT_EQ(probe.CallStatic<Text>("echo", "bad \xC3 byte"), "bad \xEF\xBF\xBD byte");  // replaced, not trusted
  // An empty optional crosses as null and comes back as none, which stays distinct from the empty
  // text above.
  EXPECT_EQ(probe.CallStatic<Text>("echo", Text()), std::nullopt);
  EXPECT_EQ(probe.CallStatic<Text>("nothing"), std::nullopt);
}

TEST(JavaBridgeTest, StaticFieldsReadAndSet) {
  const JavaClass probe(kProbe);
  probe.SetStatic("text", "changed");
  probe.SetStatic("counter", std::int64_t{9});
  probe.SetStatic("ratio", 0.25f);
  EXPECT_EQ(probe.GetStatic<Text>("text"), "changed");
  EXPECT_EQ(probe.GetStatic<std::int64_t>("counter"), 9);
  // 0.25 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(probe.GetStatic<float>("ratio"), 0.25f);
  EXPECT_EQ(probe.GetStatic<std::int32_t>("LIMIT"), 7);
  // A null object field is no failure: it reads as a proxy that reports IsNull.
  EXPECT_TRUE(probe.GetStatic<JavaObject>("thing").IsNull());
  EXPECT_THROW(probe.SetStatic("LIMIT", 8), JavaError);
  EXPECT_THROW(probe.SetStatic("counter", "text"), JavaError);
  EXPECT_THAT([&] { probe.GetStatic<bool>("missing"); },
              ::testing::ThrowsMessage<JavaError>(HasSubstr("java.lang.NoSuchFieldException: missing")));
}

TEST(JavaBridgeTest, JavaFailuresBecomeErrorsWithTheJavaTextAndLeaveNothingPending) {
  // Counts are compared with a starting value, since proxies made elsewhere in the process may
  // still be alive.
  const std::size_t before = LiveProxyCount();
  try {
    JavaClass missing("no.such.Type");
    FAIL() << "made a proxy of a class Java lacks";
  } catch (const JavaError& error) {
    EXPECT_EQ(error.JavaClassName(), "java.lang.ClassNotFoundException");
    EXPECT_THAT(error.what(), HasSubstr("no.such.Type"));
  }
  // The constructor that threw must not leave a proxy counted.
  EXPECT_EQ(LiveProxyCount(), before);

  const JavaClass probe(kProbe);
  try {
    probe.CallStatic("fail", "boom");
    FAIL() << "no error";
  } catch (const JavaError& error) {
    EXPECT_EQ(error.JavaClassName(), "java.lang.IllegalArgumentException");
    EXPECT_STREQ(error.what(), "java.lang.IllegalArgumentException: boom");
  }
  // The message lists the types of the arguments passed, two Strings here, since no declared
  // signature matched.
  EXPECT_THAT([&] { probe.CallStatic("pick", "a", "b"); },
              ::testing::ThrowsMessage<JavaError>(
                  StartsWith("java.lang.NoSuchMethodException: com.tessera.standin.Probe.pick(java.lang.String, "
                             "java.lang.String)")));
  EXPECT_THROW(probe.CallStatic<std::int32_t>("echo", "x"), JavaError);  // a text is not an int
  // An empty proxy has no Java object to call, so the error is the engine's own and not a
  // JavaError.
  EXPECT_THROW(JavaObject().Call("toString"), engine::NullReferenceError);
  // The thread's exception state was cleared each time: the next call works.
  EXPECT_EQ(probe.CallStatic<Text>("echo", "after"), "after");
}

TEST(JavaBridgeTest, ProxiesHoldTheirReferenceUntilReleased) {
  const std::size_t before = LiveProxyCount();
  {
    JavaClass probe(kProbe);
    EXPECT_TRUE(engine::java::IsRunning()) << "a proxy runs on a started VM";
    JavaObject made = probe.CallStatic<JavaObject>("make", "x");
    // One for the class proxy and one for the object. Disposing of each takes one off: before + 2,
    // before + 1, before.
    EXPECT_EQ(LiveProxyCount(), before + 2);
    made.Dispose();
    EXPECT_TRUE(made.IsNull());
    EXPECT_EQ(LiveProxyCount(), before + 1);
    probe.Dispose();
    EXPECT_THROW(probe.CallStatic("nothing"), engine::NullReferenceError);
  }
  // Both proxies were disposed of before their destructors ran, so this also shows that a release
  // is not counted twice.
  EXPECT_EQ(LiveProxyCount(), before);
}

TEST(JavaBridgeTest, OtherThreadsAttachAndDetach) {
  const JavaClass probe(kProbe);
  // Made on this thread and used on four others. A JNI local reference is valid only in the thread
  // that got it, so the proxy must hold one that outlives that limit.
  const JavaObject shared = probe.CallStatic<JavaObject>("make", "shared");
  std::vector<std::thread> threads;
  // Sized before the threads start: each thread writes only its own slot, so no lock is needed and
  // nothing reallocates.
  std::vector<Text> names(4), sharedNames(4);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        names[t] = JavaClass(kProbe).CallStatic<Text>("threadName");
        sharedNames[t] = shared.Call<Text>("getName");
      }
    });
  }
  // The join comes before the results are read and before the VM is asked which threads it still
  // knows.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(names[t], "tessera-native");
    EXPECT_EQ(sharedNames[t], "shared");
  }
  // Each thread detached when it ended: the VM knows none of them any more.
  EXPECT_EQ(probe.CallStatic<std::int32_t>("countThreads", "tessera-native"), 0);
}

}  // namespace
