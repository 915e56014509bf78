/*
 * Reads a WAV file once, in file order, feeding every byte both to a whole-file SHA-256 and to a
 * digest of the part it lies in: the 12-byte header, each chunk with its header and pad byte, and
 * a tail too short for a chunk header. Chunk sizes come from their 32-bit fields, except that a
 * data chunk sized 0xFFFFFFFF takes its size from a ds64 seen before it. A failure stops the walk
 * and leaves an Error, the parts listed so far and no whole digest. DigestDifference then matches
 * two such results part by part to name what changed.
 */
#include "FileDigests.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <span>

#include "Metadata.h"
#include "platform/File.h"
#include "Sha256.h"

namespace q7 {

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::uint64_t Le64(const std::uint8_t* p) {
  return std::uint64_t{Le32(p)} | std::uint64_t{Le32(p + 4)} << 32;
}

// Reads [offset, offset + size) in order into the whole-file digest and the
// part's own; false when the file ends first.
class TPartReader {
 public:
  TPartReader(const int fd, TSha256& whole) : FFd(fd), FWhole(whole) {}

  // The buffer is reused for every part; a short PreadFully, at the end of the file or on an
  // error, still digests the bytes that came and returns false.
  bool Read(const std::uint64_t offset, const std::uint64_t size, TPartDigest& part) {
    TSha256 digest;
    for (std::uint64_t done = 0; done < size;) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(FBuffer.size(), size - done));
      const std::size_t n = PreadFully(FFd, FBuffer.data(), want, offset + done);
      const std::span<const std::uint8_t> bytes(FBuffer.data(), n);
      FWhole.Update(bytes);
      digest.Update(bytes);
      // Only a part's first read records its leading bytes, which for the header hold the form and
      // the WAVE id.
      if (done == 0) FFirst.assign(FBuffer.begin(), FBuffer.begin() + static_cast<long>(std::min<std::size_t>(n, 16)));
      done += n;
      if (n != want) {
        part.Sha256 = digest.HexDigest();
        return false;
      }
    }
    part.Sha256 = digest.HexDigest();
    return true;
  }

  // The first bytes (up to 16) of the part read last.
  const std::vector<std::uint8_t>& First() const { return FFirst; }

 private:
  int FFd;
  TSha256& FWhole;
  std::array<std::uint8_t, 1 << 20> FBuffer{};
  std::vector<std::uint8_t> FFirst;
};

}  // namespace

TFileDigests DigestWavFile(const std::string& path) {
  TFileDigests result;
  const int fd = OpenForReading(path);
  if (fd < 0) {
    result.Error = std::string("cannot be opened: ") + std::strerror(errno);
    return result;
  }
  const std::optional<std::uint64_t> size = IsRegularFile(fd) ? SizeOfFile(fd) : std::nullopt;
  if (!size) {
    result.Error = "is not a regular file";
    CloseDescriptor(fd);
    return result;
  }
  result.Size = *size;
  TSha256 whole;
  // On the heap, as the reader carries a 1 MiB buffer.
  auto reader = std::make_unique<TPartReader>(fd, whole);
  // Each part is listed before it is read, so one that fails to read still appears, with the
  // digest of what was read.
  const auto add = [&](std::string name, const std::uint64_t offset, const std::uint64_t bytes) {
    TPartDigest& part = result.Parts.emplace_back(TPartDigest{std::move(name), offset, bytes, {}});
    return reader->Read(offset, bytes, part);
  };
  std::uint64_t pos = 0;
  std::uint64_t ds64Data = 0;
  // Below 12 bytes the header is not read and no part is listed.
  if (result.Size < 12 || !add("header", 0, 12)) {
    result.Error = result.Size == 0 ? "is empty" : "is shorter than a WAV header";
  } else {
    const std::vector<std::uint8_t> head = reader->First();
    const std::string form(head.begin(), head.begin() + 4);
    if ((form != "RIFF" && form != "RF64" && form != "BW64") ||
        std::string(head.begin() + 8, head.begin() + 12) != "WAVE")
      result.Error = "is not a WAV file";
    pos = 12;
  }
  while (result.Error.empty() && pos < result.Size) {
    // A chunk's id and size, and for ds64 the RIFF and data sizes after them.
    std::array<std::uint8_t, 24> header{};
    // Fewer than 8 bytes cannot hold a chunk header; they become one last part and are no error.
    if (result.Size - pos < 8) {
      add("trailing bytes", pos, result.Size - pos);
      break;
    }
    // Near the end the read may fill less than 24 bytes, leaving the rest 0; ds64 is only taken
    // when all 24 bytes lie in the file.
    PreadFully(fd, header.data(), header.size(), pos);
    const std::string id(header.begin(), header.begin() + 4);
    std::uint64_t body = Le32(header.data() + 4);
    // The ds64 body holds the 64-bit RIFF size and then the data size, at header bytes 16 to 23.
    if (id == "ds64" && body >= 16 && result.Size - pos >= header.size())
      ds64Data = Le64(header.data() + 16);
    if (id == "data" && body == 0xFFFFFFFFu && ds64Data != 0) body = ds64Data;
    // An odd body is followed by a pad byte: a body of 3 spans 8 + 3 + 1 = 12 bytes.
    const std::uint64_t span = 8 + body + (body & 1);
    // Example: in a 1000-byte file a chunk at 990 with a body of 20 needs 1018 bytes; the 10 bytes
    // left are digested as that part and the error names 1018.
    if (span > result.Size - pos) {
      add(id, pos, result.Size - pos);
      result.Error = "ends inside its " + PartName(id) + " (the file is " +
                     std::to_string(result.Size) + " bytes, the chunk needs " +
                     std::to_string(pos + span) + ")";
      break;
    }
    if (!add(id, pos, span)) {
      result.Error = "cannot be read: " + std::string(std::strerror(errno != 0 ? errno : EIO));
      break;
    }
    pos += span;
  }
  if (!result.Error.empty()) {
    CloseDescriptor(fd);
    return result;
  }
  // Only a file read to its end gets a whole digest.
  result.Whole = whole.HexDigest();
  CloseDescriptor(fd);
  return result;
}

std::string PartName(const std::string& name) {
  // Only four-character names are treated as chunk ids; "header" and "trailing bytes" pass through
  // unchanged.
  if (name.size() != 4) return name;
  std::string id = EscapedChunkId(MakeFourCC(name));
  while (!id.empty() && id.back() == ' ') id.pop_back();
  return id + " chunk";
}

std::string DigestDifference(const TFileDigests& recorded, const TFileDigests& found) {
  // Equal whole digests and sizes end the comparison before any part is looked at.
  if (recorded.Whole == found.Whole && recorded.Size == found.Size) return {};
  std::vector<std::string> what;
  // Parts are matched by name and order of appearance: the second LIST chunk with the second.
  std::map<std::string, std::vector<const TPartDigest*>> had;
  for (const TPartDigest& part : recorded.Parts) had[part.Name].push_back(&part);
  std::map<std::string, std::size_t> seen;
  for (const TPartDigest& part : found.Parts) {
    // n counts the earlier found parts of this name, picking the recorded part of the same rank.
    const std::size_t n = seen[part.Name]++;
    const auto old = had.find(part.Name);
    if (old == had.end() || n >= old->second.size()) {
      what.push_back(PartName(part.Name) + " added");
      continue;
    }
    // Offsets are not compared, so a chunk that only moved is not reported on its own.
    if (old->second[n]->Sha256 != part.Sha256 || old->second[n]->Size != part.Size)
      what.push_back(PartName(part.Name) + " differs");
  }
  // Recorded parts beyond the number found are missing; these are reported in the map's name
  // order, after every added or differing part.
  for (const auto& [name, parts] : had) {
    const std::size_t now = seen.count(name) != 0 ? seen[name] : 0;
    if (now < parts.size()) what.push_back(PartName(name) + " missing");
  }
  // When every part matches but the whole does not, as with the same chunks in another order, only
  // this general text is given.
  if (what.empty()) what.push_back("the file differs");
  std::string text;
  for (const std::string& w : what) text += (text.empty() ? "" : "; ") + w;
  return text;
}

}  // namespace q7
