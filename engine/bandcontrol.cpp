/*
 * Prepares one band's control loop. Init gives five pass-through sections, the minimum control
 * voltage, the matching gain factor and 96 kHz defaults. Setup then loads the sections' rows for a
 * band and rate from ControlPathTable and derives that band's discharge step. Setup does not reset
 * the voltage or the detector, so a cleared loop needs Init first.
 */
#include "bandcontrol.h"

#include "ProductRules.h"
#include "SetupTables.h"

namespace q7 {
namespace {

// Which sections of a band's chain only pass their input: left in their
// initial state rather than loaded, as band A's second and band D's fourth.
constexpr std::array<std::array<bool, 5>, 4> kInitialSection = {{
    {false, true, false, false, false},
    {false, false, false, false, false},
    {false, false, false, false, false},
    {false, false, false, true, false},
}};

// An initial section becomes pass-through with its memory cleared, while a loaded one keeps its
// memory.
void Apply(TFilterSection& section, const bool initial, const TSectionCoefficients& row) {
  if (initial)
    section.Init();
  else
    section.LoadCoefficients(row);
}

}  // namespace

void TBandControl::Init() {
  Capacitance = 6.8e-8;
  SampleRate = 96000;
  DischargeStep = 1.079266237745098e-4;  // 7.04545e-7 / 96000 / 6.8e-8
  MinVoltage = MinControlVoltage;
  MaxVoltage = MaxControlVoltage;
  ResetVoltage();
  GainFactor = GainLaw(ControlVoltage);
  FirstOrder1.Init();
  SecondOrder1.Init();
  FirstOrder3.Init();
  FirstOrder2.Init();
  SecondOrder2.Init();
  ChargeStep = 0;
  Detector = 0;
  Rectified = 0;
}

bool TBandControl::Setup(const std::int32_t Band, const std::uint32_t Rate) {
  if (Band < 0 || Band > 3) return false;
  // rateIndex starts one past the end as a not-found mark. A rate outside kSampleRates, say 22050,
  // leaves it there, and Setup returns false before any section changes.
  std::size_t rateIndex = kSampleRates.size();
  for (std::size_t i = 0; i < kSampleRates.size(); ++i)
    if (kSampleRates[i] == Rate) rateIndex = i;
  if (rateIndex == kSampleRates.size()) return false;

  const double fs = static_cast<double>(Rate);
  const auto band = static_cast<std::size_t>(Band);
  const auto& rows = ControlPathTable[band][rateIndex];
  const auto& initial = kInitialSection[band];
  Apply(FirstOrder1, initial[0], rows[0]);
  Apply(SecondOrder1, initial[1], rows[1]);
  Apply(FirstOrder2, initial[2], rows[2]);
  Apply(SecondOrder2, initial[3], rows[3]);
  Apply(FirstOrder3, initial[4], rows[4]);

  Capacitance = BandCapacitance[static_cast<std::size_t>(Band)];
  SampleRate = fs;
  DischargeStep =
      ExtendedChargeStep(DischargeCurrent, SampleRate, Capacitance);
  return true;
}

}  // namespace q7
