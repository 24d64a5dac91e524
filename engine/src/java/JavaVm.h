// The process's Java VM and the calling thread's JNI environment; shared by the bridge's sources.
#pragma once

#include <jni.h>

#include <string>
#include <string_view>

namespace engine::java::detail {

/// The calling thread's environment: starts the VM on first use (desktop) and attaches threads the
/// VM does not know, detaching them when they end.
JNIEnv& Env();
/// Whether the VM is up.
bool VmRunning() noexcept;
/// The class loader that sees the app's classes, for lookups from any thread.
jobject AppClassLoader();

/// The class of that fully qualified name through the app's class loader; a `JavaError` when none.
jclass LoadClass(JNIEnv& env, std::string_view fullName);

/// Raises the pending Java exception, if any, as a `JavaError` carrying its text; always clears it.
void ThrowPending(JNIEnv& env);

/// UTF-8 to a new Java string (malformed sequences become U+FFFD), and back.
jstring NewJavaString(JNIEnv& env, std::string_view utf8);
std::string ToUtf8(JNIEnv& env, jstring text);

/// Installs the native methods of the player class (the engine's message path).
void RegisterPlayerNatives(JNIEnv& env, jclass playerClass);

/// A local reference frame for the duration of a scope: native threads that never return to Java
/// would otherwise pile up local references.
class LocalFrame {
 public:
  explicit LocalFrame(JNIEnv& env, jint capacity = 32);
  ~LocalFrame();
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;

 private:
  JNIEnv& env_;
  bool pushed_;
};

}  // namespace engine::java::detail
