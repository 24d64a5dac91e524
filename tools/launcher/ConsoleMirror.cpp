/*
 * Passes the console's messages to standard output in two stages. Take runs on whichever thread
 * appends a message and just queues its display form; Frame, on the main thread, attaches to a
 * console it has not met yet, then prints the queue through the filter. Where both locks are held,
 * the console's is taken first and the queue's second.
 */
#include "ConsoleMirror.h"

#include <iostream>
#include <utility>

#include "Debuger/Console.h"
#include "Debuger/Message.h"

namespace launcher {

using Zelvane::Debuger::Console;
using Zelvane::Debuger::ConsoleEvent;
using Zelvane::Debuger::MessageType;

ConsoleMirror::ConsoleMirror(bool colour) : colour_(colour), filter_(MakeMessageFilter(ViewOptions{})) {}

// Appends tell their sinks under the console's lock, so holding it here means no Take is still
// running when the members go.
ConsoleMirror::~ConsoleMirror() {
  std::lock_guard console(Console::Lock());
  feed_.Disconnect();
}

void ConsoleMirror::Take(std::string form) {
  if (DisplayFormType(form) == MessageType::ENGINE) return;
  std::lock_guard lock(lock_);
  waiting_.push_back(std::move(form));
}

void ConsoleMirror::Frame() {
  if (auto console = Console::Existing(); console && console.Get() != console_) {
    // What the console holds already, then everything appended, with no gap between: appends
    // hold the message lock while they tell the sinks.
    std::lock_guard held(Console::Lock());
    console_ = console.Get();
    for (auto& message : console->GetAllCurrentTypeMessages()) Take(message.ToGUIString());
    feed_ = console->Listen({ConsoleEvent::Kind::appended},
                            [this](const ConsoleEvent& event) { Take(event.message->ToGUIString()); });
  }
  std::vector<std::string> forms;
  {
    std::lock_guard lock(lock_);
    // Swapping leaves filtering and printing outside the lock, so an appending thread waits for no
    // more than the swap.
    forms.swap(waiting_);
  }
  for (const auto& form : forms)
    if (const auto shown = filter_.Apply(form)) std::cout << DisplayFormToTerminal(*shown, colour_);
  if (!forms.empty()) std::cout.flush();
}

}  // namespace launcher
