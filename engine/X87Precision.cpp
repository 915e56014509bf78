/*
 * Implements the pinning calls: with Q7_X87_EXTENDED they rewrite or test only the control word's
 * precision and rounding fields; otherwise they do nothing and always report pinned.
 */
#include "X87Precision.h"

#include "Extended.h"

namespace q7 {

#ifdef Q7_X87_EXTENDED

void PinX87Precision() noexcept {
  WriteX87ControlWord(static_cast<std::uint16_t>((ReadX87ControlWord() & ~kX87PrecisionFields) | kX87Extended));
}

bool X87PrecisionPinned() noexcept { return (ReadX87ControlWord() & kX87PrecisionFields) == kX87Extended; }

TX87PrecisionScope::TX87PrecisionScope() noexcept : FSaved(ReadX87ControlWord()) { PinX87Precision(); }

// Writes back the whole saved word, so every field returns as it was.
TX87PrecisionScope::~TX87PrecisionScope() { WriteX87ControlWord(FSaved); }

#else

void PinX87Precision() noexcept {}
bool X87PrecisionPinned() noexcept { return true; }
TX87PrecisionScope::TX87PrecisionScope() noexcept {}
TX87PrecisionScope::~TX87PrecisionScope() = default;

#endif

}  // namespace q7
