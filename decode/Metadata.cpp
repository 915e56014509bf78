#include "Metadata.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "q7version.h"

namespace q7 {

namespace {

constexpr std::size_t BextFixedPart = 602;
// A bext chunk is read whole to add its line; beyond this it is copied as is.
constexpr std::uint64_t MaxEditedBext = 1 << 20;

std::string ModeOf(const std::uint32_t channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return "multitrack";
}

std::string IdText(const TFourCC& id) { return std::string(id.begin(), id.end()); }

std::uint64_t ChunkBytes(const std::uint64_t bodySize) { return 8 + bodySize + (bodySize & 1); }

}  // namespace

std::string CodingHistoryLine(const TWavFileIn& reader, const double levelDb,
                              const std::uint32_t outputBits) {
  char level[32];
  std::snprintf(level, sizeof level, "%.1f", levelDb);
  const std::uint32_t bits = outputBits != 0 ? outputBits : reader.BitsPerSample();
  return "A=PCM,F=" + std::to_string(reader.SampleRate()) +
         ",W=" + std::to_string(bits) + ",M=" + ModeOf(reader.Channels()) +
         ",T=q7 Audio Decoder " + std::to_string(kVersionMajor) + "." +
         std::to_string(kVersionMinor) + "." + std::to_string(kVersionPatch) + " decode;ref " +
         level + " dB\r\n";
}

std::vector<std::uint8_t> WithCodingHistory(std::vector<std::uint8_t> bext,
                                            const std::string_view line) {
  if (bext.size() < BextFixedPart) return bext;
  auto end = bext.end();
  while (end - bext.begin() > static_cast<std::ptrdiff_t>(BextFixedPart) && end[-1] == 0) --end;
  std::string text(line);
  if (end - bext.begin() > static_cast<std::ptrdiff_t>(BextFixedPart) && end[-1] != '\n')
    text.insert(0, "\r\n");
  bext.insert(end, text.begin(), text.end());
  return bext;
}

TMetadataPlan PlanMetadata(const TWavFileIn& reader, const double levelDb,
                           const std::uint32_t outputBits) {
  TMetadataPlan plan;
  for (const TMetadataChunk& c : reader.MetadataChunks()) {
    const std::string name = "metadata chunk '" + IdText(c.Id) + "'";
    if (!c.Complete) {
      plan.NotCopied.push_back(name + " is cut short by the end of the file; not copied");
      continue;
    }
    std::uint64_t size = c.Size;
    if (c.Id == BextTag && plan.Bext.empty() && size <= MaxEditedBext) {
      std::vector<std::uint8_t> body(size);
      if (reader.ReadRaw(c.BodyStart, body) != body.size()) {
        plan.NotCopied.push_back(name + " could not be read; not copied");
        continue;
      }
      plan.Bext =
          WithCodingHistory(std::move(body), CodingHistoryLine(reader, levelDb, outputBits));
      size = plan.Bext.size();
    }
    // A chunk size field holds 32 bits; a larger chunk would need a ds64 table.
    if (size > 0xFFFFFFFF) {
      plan.NotCopied.push_back(name + " is 4 GiB or larger; not copied");
      continue;
    }
    plan.Chunks.push_back(c);
    plan.TrailingBytes += ChunkBytes(size);
  }
  if (reader.UnlistedMetadataChunks() > 0)
    plan.NotCopied.push_back(std::to_string(reader.UnlistedMetadataChunks()) +
                             " metadata chunks beyond the first " +
                             std::to_string(TWavFileIn::MaxMetadataChunks) + " not copied");
  return plan;
}

bool CopyMetadata(const TWavFileIn& reader, TWavFileOut& writer, const TMetadataPlan& plan) {
  bool bextDone = false;
  const std::span<std::uint8_t> buffer = writer.Buffer();
  for (const TMetadataChunk& c : plan.Chunks) {
    const bool edited = c.Id == BextTag && !plan.Bext.empty() && !bextDone;
    const std::uint64_t size = edited ? plan.Bext.size() : c.Size;
    std::array<std::uint8_t, 8> header{};
    PutFourCC(&header[0], c.Id);
    PutLE32(&header[4], static_cast<std::uint32_t>(size));
    if (!writer.WriteTrailing(header)) return false;
    if (edited) {
      bextDone = true;
      if (!writer.WriteTrailing(plan.Bext)) return false;
    } else {
      for (std::uint64_t done = 0; done < size;) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
        if (reader.ReadRaw(c.BodyStart + done, buffer.first(n)) != n) return false;
        if (!writer.WriteTrailing(buffer.first(n))) return false;
        done += n;
      }
    }
    if ((size & 1) != 0 && !writer.WriteTrailing(std::array<std::uint8_t, 1>{0})) return false;
  }
  return true;
}

}  // namespace q7
