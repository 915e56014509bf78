#include "X87Precision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>

#include "Extended.h"

namespace q7 {
namespace {

#ifdef Q7_X87_EXTENDED

// A thread starts with the status flags of the one that started it, and
// other tests of this process may have left one raised (invalid operation,
// from infinity minus infinity). With its exception unmasked, a raised flag
// traps at the next x87 instruction, so the flags are cleared first.
void StartWithControlWord(const std::uint16_t cw) {
  asm volatile("fnclex");
  WriteX87ControlWord(cw);
}

// 1 + 2^-53 + 2^-53: exact in extended precision, 1 + 2^-52 as a double;
// at 53-bit precision the first sum ties to 1 and so does the second.
double SumNeedingExtended() {
  volatile double one = 1.0, tiny = std::ldexp(1.0, -53), zero = 0.0;
  return ExtendedSumOfFour(one, tiny, tiny, zero);
}
const double Extended = 1.0 + std::ldexp(1.0, -52);

struct TStart {
  const char* Name;
  std::uint16_t Word;  // the thread's control word before pinning
  std::uint16_t Pinned;
};

// Windows' own start (53-bit), single precision, rounding up and toward
// zero, and one with the invalid-operation exception unmasked, which pinning
// leaves as the thread had it.
constexpr TStart Starts[] = {{"windows", 0x027F, 0x037F},
                             {"single", 0x007F, 0x037F},
                             {"up", 0x0B7F, 0x037F},
                             {"zero", 0x0F7F, 0x037F},
                             {"unmasked", 0x027E, 0x037E}};

TEST(X87Precision, PinningGivesTheExtendedResultOnAThreadStartedElsewise) {
  for (const TStart& start : Starts) {
    SCOPED_TRACE(testing::Message() << "control word " << std::hex << start.Word);
    std::uint16_t pinned = 0;
    bool before = true, after = false;
    double sum = 0.0;
    std::thread([&] {
      StartWithControlWord(start.Word);
      before = X87PrecisionPinned();
      PinX87Precision();
      after = X87PrecisionPinned();
      pinned = ReadX87ControlWord();
      sum = SumNeedingExtended();
    }).join();
    EXPECT_FALSE(before) << start.Name;
    EXPECT_TRUE(after) << start.Name;
    EXPECT_EQ(pinned, start.Pinned) << start.Name;
    EXPECT_EQ(sum, Extended) << start.Name;
  }
}

TEST(X87Precision, ScopeGivesTheThreadItsWordBack) {
  std::uint16_t inside = 0, outside = 0;
  double atWindowsPrecision = 0.0, pinned = 0.0;
  std::thread([&] {
    StartWithControlWord(0x027F);
    atWindowsPrecision = SumNeedingExtended();
    {
      const TX87PrecisionScope scope;
      inside = ReadX87ControlWord();
      pinned = SumNeedingExtended();
    }
    outside = ReadX87ControlWord();
  }).join();
  EXPECT_EQ(inside, 0x037F);
  EXPECT_EQ(outside, 0x027F);
  EXPECT_EQ(pinned, Extended);
  // The fault the pinning exists for: without it the step rounds twice.
  EXPECT_EQ(atWindowsPrecision, 1.0);
}

TEST(X87Precision, TheDecodingThreadStartsPinned) {
  // The engine's tests and front ends decode on the main thread: its C
  // runtime starts it at extended precision (and q7dec pins it besides).
  EXPECT_TRUE(X87PrecisionPinned());
}

#else

TEST(X87Precision, NothingToPinWithoutTheX87Unit) {
  PinX87Precision();
  const TX87PrecisionScope scope;
  EXPECT_TRUE(X87PrecisionPinned());
}

#endif

}  // namespace
}  // namespace q7
