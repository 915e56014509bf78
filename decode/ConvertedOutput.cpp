/*
 * Encodes decoded double samples with a TSampleEncoder into the writer's buffer, in pieces of
 * whole frames that fit that buffer, and keeps the output's fact chunk consistent with a changed
 * format. PlanFact adjusts the metadata plan's trailing bytes, so it must run before the writer is
 * begun with those bytes. WriteFact runs after the last data block, so that its frame count comes
 * from the bytes the writer actually holds.
 */
#include "ConvertedOutput.h"

#include <algorithm>
#include <array>

#include "WavHeader.h"

namespace q7 {

namespace {

constexpr TFourCC kFactChunkId = MakeFourCC("fact");
constexpr std::uint32_t kFactChunkBytes = 12;

}  // namespace

TConvertedOutput::TConvertedOutput(const TWavFileIn& reader, const TOutputFormat& format)
    : FEncoder(format), FInputAlign(reader.BlockAlign()) {}

// Rounds up, so a started frame counts: with a 4-byte input frame, 10 bytes give 3 frames.
std::uint64_t TConvertedOutput::Frames(const std::uint64_t inputBytes) const {
  return FInputAlign == 0 ? 0 : (inputBytes + FInputAlign - 1) / FInputAlign;
}

std::uint64_t TConvertedOutput::DataBytes(const std::uint64_t inputBytes) const {
  return Frames(inputBytes) * Format().Layout.BlockAlign;
}

void TConvertedOutput::PlanFact(TMetadataPlan& plan) const {
  if (Format().Changed) {
    const auto fact = [](const TPlannedChunk& c) { return c.Source.Id == kFactChunkId; };
    for (const TPlannedChunk& c : plan.Chunks)
      if (fact(c)) plan.TrailingBytes -= 8 + c.Size + (c.Size & 1);
    std::erase_if(plan.Chunks, fact);
  }
  if (OwnFact()) plan.TrailingBytes += kFactChunkBytes;
}

bool TConvertedOutput::WriteFact(TWavFileOut& writer) const {
  if (!OwnFact()) return true;
  const std::uint32_t align = Format().Layout.BlockAlign;
  // Beyond 32 bits the ds64 chunk holds the count.
  const std::uint64_t frames = std::min<std::uint64_t>(writer.TotalBytes() / align, 0xFFFFFFFF);
  std::array<std::uint8_t, kFactChunkBytes> chunk{};
  PutFourCC(&chunk[0], kFactChunkId);
  PutLE32(&chunk[4], 4);
  PutLE32(&chunk[8], static_cast<std::uint32_t>(frames));
  return writer.WriteTrailing(chunk);
}

bool TConvertedOutput::Write(const std::span<const std::span<const double>> channels,
                             std::size_t frames, TWavFileOut& writer, TSha256* const digest,
                             const std::span<TClipCount> clips) {
  // Never reads past the shortest channel's span, whatever frames the caller asked for.
  for (const std::span<const double>& c : channels) frames = std::min(frames, c.size());
  const std::uint32_t align = Format().Layout.BlockAlign;
  const std::span<std::uint8_t> buffer = writer.Buffer();
  // piece is the number of whole output frames that fit the buffer. If it is zero (no alignment,
  // or a buffer smaller than one frame), the loop never runs and the call returns true without
  // writing anything.
  const std::size_t piece = align == 0 ? 0 : buffer.size() / align;
  for (std::size_t first = 0; piece > 0 && first < frames; first += piece) {
    const std::size_t count = std::min(piece, frames - first);
    for (std::size_t c = 0; c < channels.size(); ++c) {
      const TClipCount clipped =
          FEncoder.Encode(channels[c].subspan(first, count), static_cast<std::uint32_t>(c), buffer);
      // first is passed as the piece's offset within this call, so clip positions count from the
      // start of the channels given.
      if (c < clips.size()) clips[c].Add(clipped, first);
    }
    // The digest takes exactly the bytes about to be written, count × align of them, before
    // WriteBlock consumes the buffer.
    if (digest != nullptr) digest->Update(buffer.first(count * align));
    writer.WriteBlock(static_cast<std::uint32_t>(count * align));
    if (writer.Error() != 0) return false;
  }
  return true;
}

}  // namespace q7
