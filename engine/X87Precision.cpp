#include "X87Precision.h"

#include "Extended.h"

namespace q7 {

#ifdef Q7_X87_EXTENDED

namespace {

std::uint16_t ControlWord() {
  std::uint16_t cw = 0;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

void SetControlWord(const std::uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw)); }

}  // namespace

void PinX87Precision() noexcept {
  SetControlWord(static_cast<std::uint16_t>((ControlWord() & ~X87PrecisionFields) | X87Extended));
}

bool X87PrecisionPinned() noexcept { return (ControlWord() & X87PrecisionFields) == X87Extended; }

TX87PrecisionScope::TX87PrecisionScope() noexcept : FSaved(ControlWord()) { PinX87Precision(); }

TX87PrecisionScope::~TX87PrecisionScope() { SetControlWord(FSaved); }

#else

void PinX87Precision() noexcept {}
bool X87PrecisionPinned() noexcept { return true; }
TX87PrecisionScope::TX87PrecisionScope() noexcept {}
TX87PrecisionScope::~TX87PrecisionScope() = default;

#endif

}  // namespace q7
