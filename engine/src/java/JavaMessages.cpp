/*
 * Carries text messages from Java to the components of named scene objects. SendMessageNative
 * converts the three strings and passes them to QueueMessage, which appends under a mutex, so a
 * sender may be on a different thread from the receiver. Nothing is looked up or run until
 * DeliverQueuedMessages is called; it works on that caller's thread, in queue order, and offers a
 * message to each component in turn until one handles it.
 */
#include "engine/java/JavaMessages.h"

#include <mutex>
#include <vector>

#include "JavaVm.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"

namespace engine::java {
namespace {

struct Message {
  std::string objectName, handlerName, text;
};

std::mutex queueMutex;
std::vector<Message> queue;

// The player class's native SendMessage(String objectName, String handlerName, String text).
void JNICALL SendMessageNative(JNIEnv* env, jclass, jstring objectName, jstring handlerName, jstring text) {
  try {
    auto read = [env](jstring s) { return s == nullptr ? std::string() : detail::ToUtf8(*env, s); };
    QueueMessage(read(objectName), read(handlerName), read(text));
  } catch (...) {  // nothing may unwind into Java; the message is lost as it would be undeliverable
    // FindClass must not be called with a Java exception pending, so one that is already there is
    // left for the caller to see.
    if (!env->ExceptionCheck()) {
      jclass error = env->FindClass("java/lang/IllegalStateException");
      if (error != nullptr) env->ThrowNew(error, "The engine could not queue the message.");
    }
  }
}

}  // namespace

namespace detail {
void RegisterPlayerNatives(JNIEnv& env, jclass playerClass) {
  JNINativeMethod methods[] = {{const_cast<char*>("SendMessage"),
                                const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
                                reinterpret_cast<void*>(&SendMessageNative)}};
  // A failed registration leaves a Java exception pending, which would upset the next JNI call.
  if (env.RegisterNatives(playerClass, methods, 1) != JNI_OK) env.ExceptionClear();
}
}  // namespace detail

void QueueMessage(std::string objectName, std::string handlerName, std::string text) {
  std::lock_guard lock(queueMutex);
  queue.push_back({std::move(objectName), std::move(handlerName), std::move(text)});
}

std::size_t PendingMessageCount() {
  std::lock_guard lock(queueMutex);
  return queue.size();
}

void DeliverQueuedMessages() {
  std::vector<Message> due;
  {
    std::lock_guard lock(queueMutex);
    // Swapping keeps the lock short and lets handlers call QueueMessage without deadlock. What
    // they queue waits for the next delivery, so this loop always ends.
    due.swap(queue);
  }
  for (const Message& message : due) {
    const Ref<SceneObject> object = SceneObject::Find(message.objectName);
    if (!object) {
      Log::Warning("Java message for \"" + message.handlerName + "\" dropped: no scene object named \"" +
                   message.objectName + "\"");
      continue;
    }
    // A handler may add or remove components, so the list is taken first.
    std::vector<Ref<Component>> components;
    for (const auto& component : object->Components()) components.emplace_back(component.get());
    bool handled = false;
    for (const auto& component : components) {
      if (!component) continue;
      try {
        handled = component->ReceiveMessage(message.handlerName, message.text);
      } catch (...) {
        // A handler that throws still counts as the receiver: later components are not tried and
        // no "dropped" warning follows.
        handled = true;
        Log::Unhandled(std::current_exception());
      }
      if (handled) break;
    }
    if (!handled)
      Log::Warning("Java message for \"" + message.handlerName + "\" dropped: scene object \"" + message.objectName +
                   "\" has no component with that handler");
  }
}

}  // namespace engine::java
