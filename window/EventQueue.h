#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "WindowFace.h"

// What the core's workers have to tell the face, kept until the face's
// thread asks for it. Pushing wakes the face once until it delivers.

namespace q7 {

class TEventQueue {
 public:
  using TEvent = std::function<void(TWindowFace&)>;

  explicit TEventQueue(TWindowFace& Face) : FFace(Face) {}

  // Any thread.
  void Push(TEvent Event);
  // The face's thread: calls the face for everything pushed so far, in order.
  void Deliver();

 private:
  TWindowFace& FFace;
  std::mutex FLock;
  std::vector<TEvent> FEvents;
  bool FWoken = false;
};

}  // namespace q7
