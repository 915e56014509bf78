#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Metadata.h"
#include "OutputFormat.h"
#include "Sha256.h"
#include "WavFileIn.h"
#include "WavFileOut.h"

// The decoded doubles of a run written in a sample format other than the
// input's, or dithered: whole frames, in as many pieces as the writer's
// buffer needs, and the fact chunk that the output's format asks for.

namespace q7 {

class TConvertedOutput {
 public:
  TConvertedOutput(const TWavFileIn& reader, const TOutputFormat& format);

  const TOutputFormat& Format() const { return FEncoder.Format(); }
  // Frames that inputBytes of the input's data hold, a started one included.
  std::uint64_t Frames(std::uint64_t inputBytes) const;
  // Data bytes of the output for inputBytes of the input's data.
  std::uint64_t DataBytes(std::uint64_t inputBytes) const;

  // A changed format leaves out the input's fact chunks (their rules were
  // the input format's) and, for float, brings its own, written first
  // after the data with the frames really written.
  void PlanFact(TMetadataPlan& plan) const;
  bool WriteFact(TWavFileOut& writer) const;

  // frames of every channel's samples, also into digest if given, the
  // samples clamped added to clips (one per channel, if given); false when a
  // write failed.
  bool Write(std::span<const std::span<const double>> channels, std::size_t frames,
             TWavFileOut& writer, TSha256* digest = nullptr, std::span<TClipCount> clips = {});

 private:
  bool OwnFact() const { return Format().Changed && Format().IsFloat(); }

  TSampleEncoder FEncoder;
  std::uint32_t FInputAlign;
};

}  // namespace q7
