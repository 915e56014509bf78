#pragma once

#include <utility>

#include "WavFileIn.h"

namespace q7 {

// Hooks the end-of-data event for the length of one run.
class TEofHook {
 public:
  explicit TEofHook(TWavFileIn& reader) : FReader(reader), FPrevious(reader.OnEOFReached) {
    FReader.OnEOFReached = [this] {
      FEof = true;
      if (FPrevious) FPrevious();
    };
  }
  ~TEofHook() { FReader.OnEOFReached = std::move(FPrevious); }
  TEofHook(const TEofHook&) = delete;
  TEofHook& operator=(const TEofHook&) = delete;

  bool Reached() const { return FEof; }

 private:
  TWavFileIn& FReader;
  TEOFReachedEvent FPrevious;
  bool FEof = false;
};

}  // namespace q7
