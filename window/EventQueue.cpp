#include "EventQueue.h"

#include <utility>

namespace q7 {

void TEventQueue::Push(TEvent Event) {
  bool wake = false;
  {
    const std::scoped_lock hold(FLock);
    FEvents.push_back(std::move(Event));
    wake = !std::exchange(FWoken, true);
  }
  if (wake) FFace.Wake();
}

void TEventQueue::Deliver() {
  std::vector<TEvent> events;
  {
    const std::scoped_lock hold(FLock);
    events.swap(FEvents);
    FWoken = false;
  }
  // A handler may push again (or run a nested message loop that delivers):
  // what it pushes waits for the next call.
  for (TEvent& e : events) e(FFace);
}

}  // namespace q7
