/*
 * Plans and writes the metadata chunks that follow a decoded file's audio. PlanMetadata goes once
 * through the input's listed chunks, leaving out what cannot be carried over, marking the first
 * full bext for a coding-history line and a fact chunk for a new frame count, and summing the
 * bytes the writer must reserve. CopyMetadata then writes the planned chunks in that order,
 * reading unchanged bytes back from the input through the writer's buffer, so the bytes it writes
 * must add up to the plan's TrailingBytes.
 */
#include "Metadata.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "DecodeRecord.h"

namespace q7 {

namespace {

inline constexpr TFourCC kFactTag = MakeFourCC("fact");
constexpr std::uint64_t kFactLengthBytes = 4;

// A body of 5 takes 8 + 5 + 1 = 14 bytes.
std::uint64_t ChunkBytes(const std::uint64_t bodySize) { return 8 + bodySize + (bodySize & 1); }

std::string Bytes(const std::uint64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// Readers that take a bext's fixed part whatever the chunk's size must not
// run into the end of the file: a JUNK chunk at the end gives every short
// bext the fixed part's length of file behind its body's start.
void AddFiller(TMetadataPlan& plan) {
  // Walking backwards, after holds the bytes of the planned chunks behind the current one, so
  // fromBody is how far the metadata reaches past a bext's body start.
  std::uint64_t after = 0;
  std::uint64_t missing = 0;
  for (auto c = plan.Chunks.rbegin(); c != plan.Chunks.rend(); ++c) {
    const std::uint64_t fromBody = c->Size + (c->Size & 1) + after;
    if (c->Source.Id == kBextTag && fromBody < kBextFixedPart)
      missing = std::max(missing, kBextFixedPart - fromBody);
    after += ChunkBytes(c->Size);
  }
  if (missing == 0) return;
  // The JUNK header's 8 bytes count toward what is missing and the body is made even: missing 9
  // gives a body of 2, 10 bytes in all; missing 5 gives a bare 8-byte header.
  std::uint64_t body = missing > 8 ? missing - 8 : 0;
  body += body & 1;
  // Placed behind every other planned chunk and reserved like them.
  plan.Chunks.push_back({TMetadataChunk{kJunkTag, 0, body, true}, TChunkEdit::Filler, body, 0, {}});
  plan.TrailingBytes += ChunkBytes(body);
}

// length bytes of the input from pos, through the writer's buffer.
bool CopyRange(const TWavFileIn& reader, TWavFileOut& writer, const std::uint64_t pos,
               const std::uint64_t length) {
  // A short raw read or a failed write stops the copy.
  const std::span<std::uint8_t> buffer = writer.Buffer();
  for (std::uint64_t done = 0; done < length;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
    if (reader.ReadRaw(pos + done, buffer.first(n)) != n) return false;
    if (!writer.WriteTrailing(buffer.first(n))) return false;
    done += n;
  }
  return true;
}

bool WriteZeros(TWavFileOut& writer, std::uint64_t length) {
  const std::span<std::uint8_t> buffer = writer.Buffer();
  // Zeroed once; every piece comes from the same cleared buffer.
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
  for (; length > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length));
    if (!writer.WriteTrailing(buffer.first(n))) return false;
    length -= n;
  }
  return true;
}

bool WriteBody(const TWavFileIn& reader, TWavFileOut& writer, const TPlannedChunk& c) {
  const std::uint64_t start = c.Source.BodyStart;
  switch (c.Edit) {
    case TChunkEdit::Copy:
      return CopyRange(reader, writer, start, c.Size);
    case TChunkEdit::CodingHistory: {
      const std::span<const std::uint8_t> text(
          reinterpret_cast<const std::uint8_t*>(c.Insertion.data()), c.Insertion.size());
      // The source body up to InsertAt, the line, then the rest of the source body; the planned
      // Size already counts the line.
      return CopyRange(reader, writer, start, c.InsertAt) && writer.WriteTrailing(text) &&
             CopyRange(reader, writer, start + c.InsertAt, c.Source.Size - c.InsertAt);
    }
    case TChunkEdit::FrameCount: {
      // Whatever the run wrote, an aborted one included.
      const std::uint32_t align = writer.Header.BlockAlign;
      // A zero block align gives 0 frames; the count is capped at 0xFFFFFFFF to fit the field.
      const std::uint64_t frames = align > 0 ? writer.TotalBytes() / align : 0;
      std::array<std::uint8_t, kFactLengthBytes> length{};
      PutLE32(length.data(),
              static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, 0xFFFFFFFF)));
      // Only the fact body's first 4 bytes are replaced; the rest is copied as it was.
      return writer.WriteTrailing(length) &&
             CopyRange(reader, writer, start + kFactLengthBytes, c.Size - kFactLengthBytes);
    }
    case TChunkEdit::Filler:
      return WriteZeros(writer, c.Size);
  }
  return false;
}

}  // namespace

std::string CodingHistoryLine(const TWavFileIn& reader, const double levelDb,
                              const std::uint32_t outputBits) {
  // The line comes from a record of the input's format with the level and, when outputBits is not
  // 0, the output's sample width put in.
  TDecodeRecord record;
  DescribeInput(record, reader);
  record.LevelDb = levelDb;
  if (outputBits != 0) record.BitsPerSample = outputBits;
  return CodingHistoryLine(record);
}

bool FindBextInsertion(const std::uint64_t size, const TBodyReader& read,
                       const std::string_view line, TBextInsertion& into) {
  std::array<std::uint8_t, 4096> block{};
  // The end of the text: trailing NULs are padding and stay behind the line.
  std::uint64_t end = size;
  std::uint8_t last = 0;
  // Scans back from the body's end in blocks of up to 4096 bytes, never into the fixed part, for
  // the last byte that is not NUL.
  while (end > kBextFixedPart) {
    const std::uint64_t from = end - std::min<std::uint64_t>(end - kBextFixedPart, block.size());
    const auto n = static_cast<std::size_t>(end - from);
    if (read(from, std::span(block).first(n)) != n) return false;
    const auto text = std::find_if(std::make_reverse_iterator(block.begin() + n), block.rend(),
                                   [](const std::uint8_t b) { return b != 0; });
    if (text != block.rend()) {
      last = *text;
      // rend() - text is that byte's index plus one, so end falls just past it.
      end = from + static_cast<std::uint64_t>(block.rend() - text);
      break;
    }
    end = from;
  }
  into.At = end;
  // A history ending without LF gets CR/LF before the new line; one ending in LF, or one that is
  // empty or all NULs, gets the line alone.
  into.Text = std::string(end > kBextFixedPart && last != '\n' ? "\r\n" : "") + std::string(line);
  return true;
}

std::vector<std::uint8_t> WithCodingHistory(std::vector<std::uint8_t> bext,
                                            const std::string_view line) {
  // The in-memory read never falls short, so FindBextInsertion's result needs no check here.
  if (bext.size() < kBextFixedPart) return bext;
  const auto read = [&bext](const std::uint64_t pos, const std::span<std::uint8_t> dst) {
    std::copy_n(bext.begin() + static_cast<std::ptrdiff_t>(pos), dst.size(), dst.begin());
    return dst.size();
  };
  TBextInsertion insertion;
  FindBextInsertion(bext.size(), read, line, insertion);
  bext.insert(bext.begin() + static_cast<std::ptrdiff_t>(insertion.At), insertion.Text.begin(),
              insertion.Text.end());
  return bext;
}

std::string EscapedChunkId(const TFourCC& id) {
  std::string text;
  for (const char ch : id) {
    const auto b = static_cast<unsigned char>(ch);
    // The backslash is escaped like unprintable bytes, so a backslash in the text always starts an
    // escape.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      text += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      text += hex;
    }
  }
  return text;
}

TMetadataPlan PlanMetadata(const TWavFileIn& reader, const double levelDb,
                           const std::uint32_t outputBits) {
  TMetadataPlan plan;
  // One bext chunk, the first that can carry it, gets the line.
  bool bextChosen = false;
  // Only decides whether a fact chunk can hold the length; the count written later comes from the
  // output.
  const std::uint64_t frames =
      reader.BlockAlign() > 0 ? reader.AvailableDataBytes() / reader.BlockAlign() : 0;
  for (const TMetadataChunk& c : reader.MetadataChunks()) {
    const std::string name = "metadata chunk '" + EscapedChunkId(c.Id) + "'";
    if (!c.Complete) {
      plan.NotCopied.push_back(name + " is cut short by the end of the file; not copied");
      continue;
    }
    TPlannedChunk chunk{c, TChunkEdit::Copy, c.Size, 0, {}};
    // A short bext leaves bextChosen false, so a later full bext can still take the line.
    if (c.Id == kBextTag && c.Size < kBextFixedPart) {
      plan.Notes.push_back(name + " of " + Bytes(c.Size) + " is shorter than its fixed " +
                           std::to_string(kBextFixedPart) +
                           "-byte part; copied unchanged, without a coding-history line");
    } else if (c.Id == kBextTag && !bextChosen) {
      bextChosen = true;
      TBextInsertion insertion;
      const auto read = [&reader, &c](const std::uint64_t pos, const std::span<std::uint8_t> dst) {
        return reader.ReadRaw(c.BodyStart + pos, dst);
      };
      // A bext whose body cannot be read is left out entirely rather than copied without the line.
      if (!FindBextInsertion(c.Size, read, CodingHistoryLine(reader, levelDb, outputBits),
                             insertion)) {
        plan.NotCopied.push_back(name + " could not be read; not copied");
        continue;
      }
      chunk.Edit = TChunkEdit::CodingHistory;
      chunk.InsertAt = insertion.At;
      chunk.Insertion = std::move(insertion.Text);
      // The chunk grows by the inserted text, which the 4 GiB check below includes.
      chunk.Size += chunk.Insertion.size();
    } else if (c.Id == kFactTag) {
      // A length that no longer fits is left out rather than left stale.
      if (c.Size < kFactLengthBytes) {
        plan.NotCopied.push_back(name + " of " + Bytes(c.Size) +
                                 " cannot hold the audio's length; not copied");
        continue;
      }
      if (frames > 0xFFFFFFFF) {
        plan.NotCopied.push_back(name + " cannot hold a length of " + std::to_string(frames) +
                                 " frames; not copied");
        continue;
      }
      chunk.Edit = TChunkEdit::FrameCount;
    }
    // A chunk size field holds 32 bits; a larger chunk would need a ds64 table.
    if (chunk.Size > 0xFFFFFFFF) {
      plan.NotCopied.push_back(name + " is 4 GiB or larger; not copied");
      continue;
    }
    plan.TrailingBytes += ChunkBytes(chunk.Size);
    plan.Chunks.push_back(std::move(chunk));
  }
  // Planned once every chunk is known, as it depends on what follows each short bext.
  AddFiller(plan);
  if (reader.UnlistedMetadataChunks() > 0)
    plan.NotCopied.push_back(std::to_string(reader.UnlistedMetadataChunks()) +
                             " metadata chunks beyond the first " +
                             std::to_string(TWavFileIn::kMaxMetadataChunks) + " not copied");
  return plan;
}

bool CopyMetadata(const TWavFileIn& reader, TWavFileOut& writer, const TMetadataPlan& plan) {
  for (const TPlannedChunk& c : plan.Chunks) {
    std::array<std::uint8_t, 8> header{};
    PutFourCC(&header[0], c.Source.Id);
    // PlanMetadata leaves out every chunk whose size exceeds 32 bits.
    PutLE32(&header[4], static_cast<std::uint32_t>(c.Size));
    if (!writer.WriteTrailing(header) || !WriteBody(reader, writer, c)) return false;
    // The pad byte of an odd body is written here, after WriteBody.
    if ((c.Size & 1) != 0 && !writer.WriteTrailing(std::array<std::uint8_t, 1>{0})) return false;
  }
  return true;
}

}  // namespace q7
