// Messages from Java to components: Java names a scene object, a handler and a text; the engine
// delivers the text on the main thread at the next frame to the first component of that object that
// has a handler of that name (see `Component::ReceiveMessage`).
#pragma once

#include <cstddef>
#include <string>

#include "engine/Export.h"

namespace engine::java {

/// Queues a message for the next frame; safe from any thread (Java's native method calls it).
TESSERA_ENGINE_API void QueueMessage(std::string objectName, std::string handlerName, std::string text);
/// Delivers the queued messages (the frame loop calls it in step 2). A message for an object or a
/// handler that does not exist is dropped with one warning; an error a handler raises ends that
/// message only and is logged as unhandled.
TESSERA_ENGINE_API void DeliverQueuedMessages();
/// Messages waiting for the next frame.
TESSERA_ENGINE_API std::size_t PendingMessageCount();

}  // namespace engine::java
