#include "WavFileIn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "PosixFile.h"

namespace q7 {

namespace {

// Sub-format GUID of an extensible fmt chunk minus its first two bytes (the
// plain format tag).
constexpr std::array<std::uint8_t, 14> SubFormatGuidTail = {
    0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr std::uint32_t ExtensibleFmtSize = 40;
constexpr std::uint16_t ExtensibleCbSize = 22;

}  // namespace

TWavFileIn::~TWavFileIn() { CloseFile(); }

bool TWavFileIn::OpenFile() {
  CloseFile();
  // Non-blocking open so that a FIFO cannot stall us before it is refused.
  const int fd = ::open(Filename.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // Only regular files: the parse seeks, and a directory or device is no WAV file.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  FFd = fd;
  FData = FBuffer.data();
  return true;
}

void TWavFileIn::CloseFile() {
  if (FFd < 0) return;
  if (FTimerRunning) StopTimer();
  ::close(FFd);
  FFd = -1;
}

std::optional<TFileId> TWavFileIn::FileId() const {
  struct stat st {};
  if (FFd < 0 || ::fstat(FFd, &st) != 0) return std::nullopt;
  return TFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

void TWavFileIn::SetTimeInterval(const std::uint32_t ms) {
  FTimeInterval = std::clamp(ms, MinTimeInterval, MaxTimeInterval);
  CalcBlockSize();
}

void TWavFileIn::CalcBlockSize() {
  if (FHeader.SampleRate == 0) {
    FFramesPerBlock = 0;
    FBlockBytes = 0;
    return;
  }
  // 64-bit products: a wrapped block size could pass the buffer check.
  const std::uint64_t frames = std::uint64_t{FHeader.SampleRate} * FTimeInterval / 1000;
  const std::uint64_t bytes = frames * FHeader.BlockAlign;
  FFramesPerBlock = static_cast<std::uint32_t>(frames);
  FBlockBytes = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(bytes, std::numeric_limits<std::uint32_t>::max()));
}

bool TWavFileIn::Seek(const std::uint64_t pos) {
  if (FFd < 0 || pos > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return ::lseek(FFd, static_cast<off_t>(pos), SEEK_SET) >= 0;
}

bool TWavFileIn::ReadAt(const std::uint64_t pos, std::uint8_t* const dst,
                        const std::uint32_t count) {
  return Seek(pos) && ReadFully(FFd, dst, count) == count;
}

std::uint32_t TWavFileIn::ReadSome(std::uint8_t* const dst, const std::uint32_t count) {
  if (FFd < 0) return 0;
  return static_cast<std::uint32_t>(ReadFully(FFd, dst, count));
}

// A chunk of odd size is followed by a pad byte when the writer kept to the
// rule; a non-zero byte there means the pad was left out.
std::uint64_t TWavFileIn::NextChunkStart(const std::uint64_t bodyStart, const std::uint32_t size) {
  const std::uint64_t end = bodyStart + size;
  if ((size & 1U) == 0) return end;
  std::uint8_t pad = 0xFF;
  return (ReadAt(end, &pad, 1) && pad == 0) ? end + 1 : end;
}

void TWavFileIn::ReadExtensibleFormat(const std::uint64_t fmtBodyStart) {
  if (FHeader.FormatTag != WaveFormatExtensible || FHeader.FmtSize < ExtensibleFmtSize) return;
  std::array<std::uint8_t, 24> ext{};
  if (!ReadAt(fmtBodyStart + 16, ext.data(), ext.size())) return;
  const std::uint16_t cbSize = GetLE16(&ext[0]);
  const std::uint16_t validBits = GetLE16(&ext[2]);
  const std::uint16_t subTag = GetLE16(&ext[8]);
  if (cbSize < ExtensibleCbSize || validBits != FHeader.BitsPerSample) return;
  if (!std::equal(SubFormatGuidTail.begin(), SubFormatGuidTail.end(), ext.begin() + 10)) return;
  if (subTag == WaveFormatPcm || subTag == WaveFormatIeeeFloat) FFormatTag = subTag;
}

int TWavFileIn::ReadHeader() {
  FRemaining = 0;
  std::array<std::uint8_t, 16> b{};

  if (!ReadAt(0, b.data(), 8)) return -1;
  FHeader.RiffId = GetFourCC(&b[0]);
  FHeader.RiffSize = GetLE32(&b[4]);
  if (FHeader.RiffId != RiffTag) return -1;

  if (ReadSome(b.data(), 4) != 4) return -2;
  FHeader.WaveId = GetFourCC(&b[0]);
  if (FHeader.WaveId != WaveTag) return -2;

  // Positions are 64-bit: a chunk size near 4 GiB moves forward past the
  // RIFF size and ends the search instead of wrapping back.
  const std::uint64_t riffSize = FHeader.RiffSize;
  std::uint64_t pos = 12;
  for (;;) {
    if (pos >= riffSize || !ReadAt(pos, b.data(), 8)) return -3;
    FHeader.FmtId = GetFourCC(&b[0]);
    FHeader.FmtSize = GetLE32(&b[4]);
    pos += 8;
    if (FHeader.FmtId == FmtTag) break;
    pos = NextChunkStart(pos, FHeader.FmtSize);
  }

  const std::uint64_t fmtBodyStart = pos;
  if (ReadSome(b.data(), 16) != 16) return -3;
  DecodeFmtFields(std::span<const std::uint8_t, 16>(b), FHeader);
  FFormatTag = FHeader.FormatTag;
  ReadExtensibleFormat(fmtBodyStart);

  pos = NextChunkStart(fmtBodyStart, FHeader.FmtSize);
  for (;;) {
    if (pos >= riffSize || !ReadAt(pos, b.data(), 8)) return -4;
    FHeader.DataId = GetFourCC(&b[0]);
    FHeader.DataSize = GetLE32(&b[4]);
    pos += 8;
    if (FHeader.DataId == DataTag) break;
    pos = NextChunkStart(pos, FHeader.DataSize);
  }

  FRemaining = FHeader.DataSize;
  FDataStart = pos;
  if (!Seek(FDataStart)) FRemaining = 0;

  CalcBlockSize();
  // At the 10 ms floor halving changes nothing more; ReadBlock then refuses
  // the oversized block.
  while (FBlockBytes > WavBufferSize && FTimeInterval > MinTimeInterval)
    SetTimeInterval(FTimeInterval / 2);
  return 0;
}

std::uint32_t TWavFileIn::ReadBlock() {
  std::uint32_t count = 0;
  if (FBlockBytes > WavBufferSize) {
    FRemaining = 0;
  } else if (FBlockBytes > FRemaining) {
    count = FRemaining;
    FRemaining = 0;
  } else {
    count = FBlockBytes;
    FRemaining -= FBlockBytes;
  }

  const std::uint32_t got = count > 0 ? ReadSome(FBuffer.data(), count) : 0;
  if (got > 0 && got < FBlockBytes)
    std::fill(FBuffer.begin() + got, FBuffer.begin() + FBlockBytes, std::uint8_t{0});

  if (got == 0) {
    if (RepeatFile) {
      Seek(FDataStart);
      FRemaining = FHeader.DataSize;
    } else {
      StopTimer();
      if (OnEOFReached) OnEOFReached();
    }
  }
  if (OnBufferReady) OnBufferReady(FData, got);
  return got;
}

}  // namespace q7
