/*
 * Decides whether a WAV file came from this decoder by walking its RIFF, RF64 or BW64 chunk
 * headers to the first bext chunk long enough to hold a coding history. The last line of that
 * history is then tested for this program's tool and action fields. For RF64, the data size from
 * ds64 replaces the data chunk's placeholder size so that the walk can step past the samples.
 * TOpenFile owns the descriptor and bounds every positional read, and any failed read answers
 * false.
 */
#include "OwnOutput.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "Metadata.h"
#include "platform/File.h"
#include "WavHeader.h"

namespace q7 {

namespace {

// Matched with its leading comma, so "T=q7 Audio Decoder" must begin a field of its own.
constexpr std::string_view kTool = ",T=q7 Audio Decoder ";
constexpr std::string_view kAction = " decode";
constexpr std::size_t kTailBlock = 4096;

class TOpenFile {
 public:
  explicit TOpenFile(const std::string& path) : FFd(OpenForReading(path)) {}
  ~TOpenFile() {
    if (FFd >= 0) CloseDescriptor(FFd);
  }
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;

  // Only a regular file is accepted, so pipes, devices and directories are never read.
  bool Usable() const { return FFd >= 0 && IsRegularFile(FFd); }
  bool Read(const std::uint64_t pos, std::uint8_t* const dst, const std::size_t count) const {
    // Rejects a read whose end would pass kMaxFileOffset, and the test is written so it cannot
    // overflow; a short read counts as a failure.
    return pos <= kMaxFileOffset - count && PreadFully(FFd, dst, count, pos) == count;
  }

 private:
  int FFd;
};

// The last line of a coding history of size bytes from start: the text
// before its NUL padding, without its line end.
std::optional<std::string> LastHistoryLine(const TOpenFile& file, const std::uint64_t start,
                                           const std::uint64_t size) {
  // Reads backwards in blocks of up to 4096 bytes; an all-NUL block moves end back to its start,
  // until start is reached or kMaxHistoryTailBytes have been read.
  std::array<std::uint8_t, kTailBlock> block{};
  std::uint64_t end = start + size;
  std::uint64_t read = 0;
  while (end > start && read < kMaxHistoryTailBytes) {
    // E.g. with start 100 and end 10000, the blocks are [5904, 10000), then [1808, 5904), then
    // [100, 1808).
    const std::uint64_t from = end - std::min<std::uint64_t>(end - start, block.size());
    const auto n = static_cast<std::size_t>(end - from);
    if (!file.Read(from, block.data(), n)) return std::nullopt;
    read += n;
    std::string_view text(reinterpret_cast<const char*>(block.data()), n);
    const std::size_t last = text.find_last_not_of('\0');
    if (last == std::string_view::npos) {
      end = from;
      continue;
    }
    // Drops the NUL padding and then every trailing CR and LF, so the line returned is the text
    // after the last remaining newline.
    text = text.substr(0, last + 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    const std::size_t lineStart = text.rfind('\n');
    return std::string(lineStart == std::string_view::npos ? text : text.substr(lineStart + 1));
  }
  // An empty or all-NUL history, or padding beyond the read bound, gives an empty line, which
  // IsOwnCodingHistoryLine rejects.
  return std::string();
}

}  // namespace

bool IsOwnCodingHistoryLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const std::size_t tool = line.find(kTool);
  if (tool == std::string_view::npos) return false;
  // The version runs up to the action: "1.0.1 decode;ref -16.0 dB".
  const std::string_view rest = line.substr(tool + kTool.size());
  const std::size_t action = rest.find(kAction);
  // The version must be non-empty and hold no space: for "T=q7 Audio Decoder 1.0.1 decode", rest
  // begins "1.0.1 decode" and action is 5.
  if (action == std::string_view::npos || action == 0 ||
      rest.substr(0, action).find(' ') != std::string_view::npos)
    return false;
  const std::string_view after = rest.substr(action + kAction.size());
  // The action must end the line or be followed by ';', so " decoder" or " decoded" do not match.
  return after.empty() || after.front() == ';';
}

bool IsDecodedOutput(const std::string& path) {
  const TOpenFile file(path);
  if (!file.Usable()) return false;
  std::array<std::uint8_t, 12> head{};
  if (!file.Read(0, head.data(), head.size())) return false;
  const TFourCC form = GetFourCC(head.data());
  // BW64 is read like RF64: both can carry 64-bit sizes in a ds64 chunk.
  const bool rf64 = form == kRf64Tag || form == kBw64Tag;
  if ((form != kRiffTag && !rf64) || GetFourCC(head.data() + 8) != kWaveTag) return false;

  std::uint64_t ds64DataSize = 0;
  // Chunks begin right after the 12-byte form header; the form's size field is not used.
  std::uint64_t pos = head.size();
  for (int chunk = 0; chunk < kMaxChunksToOwnHistory; ++chunk) {
    std::array<std::uint8_t, 8> header{};
    if (!file.Read(pos, header.data(), header.size())) return false;
    const TFourCC id = GetFourCC(header.data());
    std::uint64_t size = GetLE32(header.data() + 4);
    const std::uint64_t body = pos + header.size();
    // The ds64 body starts with the 64-bit RIFF size, so the data size is read at body + 8, low
    // word first.
    if (rf64 && id == kDs64Tag && size >= 16) {
      std::array<std::uint8_t, 8> dataSize{};
      if (!file.Read(body + 8, dataSize.data(), dataSize.size())) return false;
      ds64DataSize = GetLE32(dataSize.data()) | std::uint64_t{GetLE32(dataSize.data() + 4)} << 32;
    } else if (rf64 && id == kDataTag && size == kSizeInDs64) {
      size = ds64DataSize;
    } else if (id == kBextTag && size >= kBextFixedPart) {
      // The first bext that can carry a history line is the one an output's line went to.
      const std::optional<std::string> line =
          LastHistoryLine(file, body + kBextFixedPart, size - kBextFixedPart);
      // The answer comes from the first qualifying bext either way; a failed read counts as not an
      // output.
      return line && IsOwnCodingHistoryLine(*line);
    }
    // Refuses a size that would take the next position, pad byte included, past kMaxFileOffset.
    if (size > kMaxFileOffset - body - 1) return false;
    // Chunks are padded to an even length: a 5-byte body starting at 20 puts the next header at
    // 26.
    pos = body + size + (size & 1);
  }
  return false;
}

}  // namespace q7
