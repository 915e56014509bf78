#include "bandcontrol.h"

#include "filterdesign.h"

namespace q7 {
namespace {

enum class TPathKind { Init, PassRow, HighPass1, LowPass1, HighPass2, LowPass2 };

struct TPathEntry {
  TPathKind kind;
  double fc;
};

constexpr std::array<std::uint32_t, 4> kRates = {44100, 48000, 96000, 192000};

// Sections in chain order: FirstOrder1, SecondOrder1, FirstOrder2,
// SecondOrder2, FirstOrder3. One entry per band, rate and section.
using TBandPath = std::array<std::array<TPathEntry, 5>, 4>;

constexpr TBandPath SameAtEveryRate(const std::array<TPathEntry, 5>& chain) {
  return {chain, chain, chain, chain};
}

using K = TPathKind;
constexpr std::array<TBandPath, 4> kControlPath = {
    SameAtEveryRate({{{K::HighPass1, 5}, {K::Init, 0}, {K::LowPass1, 215}, {K::LowPass2, 380},
                      {K::HighPass1, 7.5}}}),
    SameAtEveryRate({{{K::HighPass1, 220}, {K::HighPass2, 125}, {K::LowPass1, 1320},
                      {K::LowPass2, 2800}, {K::HighPass1, 30}}}),
    SameAtEveryRate({{{K::HighPass1, 1500}, {K::HighPass2, 860}, {K::LowPass1, 3200},
                      {K::LowPass2, 8600}, {K::HighPass1, 60}}}),
    // Band D's third section follows the rate: nothing to cut below 48 kHz.
    TBandPath{{
        {{{K::HighPass1, 4800}, {K::HighPass2, 2580}, {K::PassRow, 0}, {K::Init, 0}, {K::HighPass1, 95}}},
        {{{K::HighPass1, 4800}, {K::HighPass2, 2580}, {K::PassRow, 0}, {K::Init, 0}, {K::HighPass1, 95}}},
        {{{K::HighPass1, 4800}, {K::HighPass2, 2580}, {K::LowPass1, 30000}, {K::Init, 0},
          {K::HighPass1, 95}}},
        {{{K::HighPass1, 4800}, {K::HighPass2, 2580}, {K::LowPass1, 40000}, {K::Init, 0},
          {K::HighPass1, 95}}},
    }},
};

void Apply(TFilterSection& section, const TPathEntry e, const double fs) {
  switch (e.kind) {
    case K::Init: section.Init(); return;
    case K::PassRow: section.LoadCoefficients(PassThroughRow()); return;
    case K::HighPass1: section.LoadCoefficients(FirstOrderHighPass(e.fc, fs)); return;
    case K::LowPass1: section.LoadCoefficients(FirstOrderLowPass(e.fc, fs)); return;
    case K::HighPass2: section.LoadCoefficients(ChebyshevHighPass(e.fc, fs)); return;
    case K::LowPass2: section.LoadCoefficients(ChebyshevLowPass(e.fc, fs)); return;
  }
}

}  // namespace

void TBandControl::Init() {
  Capacitance = 6.8e-8;
  SampleRate = 96000;
  DischargeStep = 1.079266237745098e-4;  // 7.04545e-7 / 96000 / 6.8e-8
  MinVoltage = MinControlVoltage;
  MaxVoltage = MaxControlVoltage;
  ResetVoltage();
  GainFactor = Pow10(-static_cast<long double>(ControlVoltage) / VoltsPerDecade);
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
  std::size_t rateIndex = kRates.size();
  for (std::size_t i = 0; i < kRates.size(); ++i)
    if (kRates[i] == Rate) rateIndex = i;
  if (rateIndex == kRates.size()) return false;

  const double fs = static_cast<double>(Rate);
  const auto& chain = kControlPath[static_cast<std::size_t>(Band)][rateIndex];
  Apply(FirstOrder1, chain[0], fs);
  Apply(SecondOrder1, chain[1], fs);
  Apply(FirstOrder2, chain[2], fs);
  Apply(SecondOrder2, chain[3], fs);
  Apply(FirstOrder3, chain[4], fs);

  Capacitance = BandCapacitance[static_cast<std::size_t>(Band)];
  SampleRate = fs;
  DischargeStep =
      static_cast<double>(static_cast<long double>(DischargeCurrent) / SampleRate / Capacitance);
  return true;
}

}  // namespace q7
