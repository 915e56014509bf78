#pragma once

#include <cstdint>
#include <vector>

// Short synthetic programme for measuring the encoder and the decoder: each
// made from a seed, so a test and a benchmark build the same signal. Peak
// (or, for noise, RMS) level in dB relative to full scale.

namespace q7 {

// Pink noise (-3 dB per octave) at an RMS level.
std::vector<double> PinkNoise(std::uint32_t Rate, double Seconds, double RmsDb, std::uint32_t Seed);
// Tone bursts at several frequencies and levels, with silence between.
std::vector<double> ToneBursts(std::uint32_t Rate, double Seconds, double PeakDb);
// A square wave at 200 Hz; full scale at 0 dB.
std::vector<double> Square(std::uint32_t Rate, double Seconds, double PeakDb);
// A few notes of a plucked, decaying chord progression with a bass line.
std::vector<double> PluckedChords(std::uint32_t Rate, double Seconds, double PeakDb);

}  // namespace q7
