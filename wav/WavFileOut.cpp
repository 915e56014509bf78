/*
 * Writes a WAV file through one descriptor: either a file it opens and closes itself, or a
 * caller's stream that only moves forward. A run calls BeginFile, which builds the whole head in
 * FHead and picks RF64 when the sizes would pass MaxRiffSize. It then calls WriteBlock for the
 * samples, WriteTrailing for chunks after the data, and FinishFile, which rewrites the head with
 * the counted sizes. WriteHeader and WriteDataHeader write the fixed header from Header instead.
 * Every failure goes through Fail, which keeps only the first errno, so later steps still run and
 * the caller reads Error() once at the end.
 */
#include "WavFileOut.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "platform/File.h"

namespace q7 {

TWavHeader TWavFileOut::InitialHeader() {
  TWavHeader h;
  h.RiffId = kRiffTag;
  h.RiffSize = 0;
  h.WaveId = kWaveTag;
  h.FmtId = kFmtTag;
  h.FmtSize = 16;
  h.FormatTag = kWaveFormatPcm;
  h.Channels = 1;
  h.SampleRate = 8000;
  // Bytes per second: 8000 frames of 2 bytes each.
  h.ByteRate = 16000;
  h.BlockAlign = 2;
  h.BitsPerSample = 16;
  h.DataId = kDataTag;
  h.DataSize = 0;
  return h;
}

TWavFileOut::TWavFileOut() : Header(InitialHeader()) {}

TWavFileOut::~TWavFileOut() { CloseFile(); }

bool TWavFileOut::NewFile(const std::string& Name) {
  if (Name.empty()) return false;
  Filename = Name;
  return OpenFile();
}

bool TWavFileOut::OpenFile() {
  // Counters and the error are cleared first, so no earlier failure carries over, and an open that
  // fails leaves Error() at 0.
  FHeaderBytes = 0;
  FTotalBytes = 0;
  FError = 0;
  CloseFile();
  const int fd = OpenForWriting(Filename);
  if (fd < 0) return false;
  FFd = fd;
  FOwnsFd = true;
  FStream = false;
  FData = FBuffer.data();
  return true;
}

bool TWavFileOut::AttachStream(const int fd) {
  FHeaderBytes = 0;
  FTotalBytes = 0;
  FError = 0;
  CloseFile();
  if (fd < 0) return false;
  FFd = fd;
  // The descriptor stays the caller's: CloseFile never closes it, and WriteAt accepts only the
  // current end as position.
  FOwnsFd = false;
  FStream = true;
  FData = FBuffer.data();
  return true;
}

void TWavFileOut::CloseFile() {
  // Only a descriptor this object opened is closed; a stream is just let go.
  if (FFd < 0) return;
  if (FTimerRunning) StopTimer();
  if (FOwnsFd) CloseDescriptor(FFd);
  FFd = -1;
}

bool TWavFileOut::Fail(const int error) {
  // Keeps the first errno only, and an errno of 0 becomes EIO; it always returns false, so callers
  // can chain it after a failed write with an or.
  if (FError == 0) FError = error != 0 ? error : EIO;
  return false;
}

bool TWavFileOut::Sync() { return FFd >= 0 && SyncFile(FFd); }

void TWavFileOut::SetTimerInterval(const std::uint32_t ms) {
  FTimerInterval = std::clamp(ms, kMinTimerInterval, kMaxTimerInterval);
  CalcBlockSize();
}

void TWavFileOut::CalcBlockSize() {
  if (Header.SampleRate == 0) {
    FBlockBytes = 0;
    return;
  }
  // Frames per timer tick times bytes per frame: 48000 Hz at 100 ms is 4800 frames, which with
  // BlockAlign 4 gives 19200 bytes; the result is capped at the 32-bit maximum.
  const std::uint64_t frames = std::uint64_t{Header.SampleRate} * FTimerInterval / 1000;
  FBlockBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      frames * Header.BlockAlign, std::numeric_limits<std::uint32_t>::max()));
}

bool TWavFileOut::WriteAt(const std::uint64_t pos, const std::span<const std::uint8_t> bytes) {
  if (FFd < 0) return Fail(EBADF);
  // A stream cannot seek, so the only position allowed is its current end, the head and data bytes
  // counted so far; any other position fails with ESPIPE.
  if (FStream) return pos == FHeaderBytes + FTotalBytes ? WriteHere(bytes) : Fail(ESPIPE);
  if (!SeekFile(FFd, pos)) return Fail(errno);
  return WriteHere(bytes);
}

bool TWavFileOut::WriteHere(const std::span<const std::uint8_t> bytes) {
  if (FFd < 0) return Fail(EBADF);
  // errno is cleared so that a short write which sets none is recorded by Fail as EIO.
  errno = 0;
  return WriteFully(FFd, bytes.data(), bytes.size()) == bytes.size() || Fail(errno);
}

bool TWavFileOut::WriteHeader() {
  const THeaderBytes image = EncodeHeader(Header);
  const bool ok = WriteAt(0, std::span(image).first<TWavHeader::kFmtPartSize>());
  // Counted as written even when the write failed, so later positions still follow the header
  // layout.
  FHeaderBytes = TWavHeader::kFmtPartSize;
  // The loop below halves the interval until one block fits the buffer: 192000 Hz with BlockAlign
  // 32 gives 614400 bytes at 100 ms, then 307200 at 50 ms, 153600 at 25 ms and 73728 at 12 ms,
  // which fits.
  CalcBlockSize();
  // Stops at the 10 ms floor; the timer-driven block is never written here.
  while (FBlockBytes > kWavBufferSize && FTimerInterval > kMinTimerInterval)
    SetTimerInterval(FTimerInterval / 2);
  return ok;
}

bool TWavFileOut::WriteDataHeader() {
  const THeaderBytes image = EncodeHeader(Header);
  // Writes the data chunk header where the previous write ended, so it must come directly after
  // WriteHeader.
  const bool ok = WriteHere(std::span(image).last<TWavHeader::kDataPartSize>());
  FHeaderBytes += TWavHeader::kDataPartSize;
  return ok;
}

void TWavFileOut::WriteBlock(const std::uint32_t Count) {
  // Blocks are always taken from the buffer's start, and a Count above kWavBufferSize is cut to
  // it.
  FData = FBuffer.data();
  const std::uint32_t count = std::min(Count, kWavBufferSize);
  errno = 0;
  const auto written =
      FFd >= 0 ? static_cast<std::uint32_t>(WriteFully(FFd, FBuffer.data(), count)) : 0U;
  // A short write does not stop the block: the callback and TotalBytes get only the bytes that
  // reached the file.
  if (written < count) Fail(FFd >= 0 ? errno : EBADF);
  if (OnBufferWritten) OnBufferWritten(FData, written);
  FTotalBytes += written;
}

namespace {

constexpr std::uint32_t kDs64BodySize = 28;
// The ds64 body holds the RIFF size, data size and sample count as 64-bit values plus a 32-bit
// table length: 28 bytes, or 36 with its chunk header.
constexpr std::uint32_t kDs64ChunkSize = 8 + kDs64BodySize;

void PutLE64(std::uint8_t* p, const std::uint64_t v) {
  PutLE32(p, static_cast<std::uint32_t>(v));
  PutLE32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace

std::uint64_t TWavFileOut::RiffBodySize(const std::uint64_t dataBytes,
                                        const std::uint64_t trailingBytes) const {
  // WAVE id, optional ds64 chunk, fmt header and body, data header, data and trailing bytes: a
  // 16-byte fmt with 1000 data bytes gives 4 + 8 + 16 + 8 + 1000 = 1036.
  return 4 + (FRf64 ? kDs64ChunkSize : 0) + 8 + std::uint64_t{FFmtSize} + 8 + dataBytes +
         trailingBytes;
}

bool TWavFileOut::BeginFile(const std::span<const std::uint8_t> fmtBody,
                            const std::uint64_t dataBytes, const std::uint64_t trailingBytes) {
  if (FFd < 0) return Fail(EBADF);
  // The fmt body must hold at least the 16 bytes of the plain fields and at most 0xFFFF bytes.
  if (fmtBody.size() < 16 || fmtBody.size() > 0xFFFF) return Fail(EINVAL);
  FFmtSize = static_cast<std::uint32_t>(fmtBody.size());
  DecodeFmtFields(fmtBody.first<16>(), Header);
  Header.FmtSize = FFmtSize;
  FPlannedBytes = dataBytes;
  // A pad byte after odd data, whether chunks follow it or not.
  FPlannedTrailing = trailingBytes + (dataBytes & 1);
  FTrailingBytes = 0;
  // Cleared first because RiffBodySize adds the ds64 chunk when FRf64 is set, so the choice is
  // made on the plain layout's size.
  FRf64 = false;
  FRf64 =
      RiffBodySize(dataBytes, FPlannedTrailing) > std::min<std::uint64_t>(MaxRiffSize, 0xFFFFFFFF);
  Header.RiffId = FRf64 ? kRf64Tag : kRiffTag;

  const std::uint32_t ds64 = FRf64 ? kDs64ChunkSize : 0;
  // Head layout: 12-byte RIFF header, the ds64 chunk if any, fmt header and body, then the data
  // chunk's 8-byte header, whose size field is the head's last four bytes.
  FHead.assign(12 + ds64 + 8 + FFmtSize + 8, 0);
  PutFourCC(&FHead[0], Header.RiffId);
  PutFourCC(&FHead[8], kWaveTag);
  if (FRf64) {
    PutFourCC(&FHead[12], kDs64Tag);
    PutLE32(&FHead[16], kDs64BodySize);
  }
  std::uint8_t* const fmt = &FHead[12 + ds64];
  PutFourCC(fmt, kFmtTag);
  PutLE32(fmt + 4, FFmtSize);
  std::copy(fmtBody.begin(), fmtBody.end(), fmt + 8);
  PutFourCC(fmt + 8 + FFmtSize, kDataTag);
  // Set to zero so that a stream's WriteAt sees position 0 as the current end; the head size is
  // counted afterwards even when the write failed.
  FHeaderBytes = 0;
  const bool ok = FillSizes(dataBytes, FPlannedTrailing) && WriteAt(0, FHead);
  FHeaderBytes = static_cast<std::uint32_t>(FHead.size());
  return ok;
}

// The size fields of the head for the given amounts: 32-bit ones in a plain
// file, the ds64 chunk's in an RF64 file (whose 32-bit fields say "see ds64").
bool TWavFileOut::FillSizes(const std::uint64_t dataBytes, const std::uint64_t trailingBytes) {
  const std::uint64_t riff = RiffBodySize(dataBytes, trailingBytes);
  std::uint8_t* const dataSize = &FHead[FHead.size() - 4];
  if (!FRf64) {
    // Reached when FinishFile counts more bytes than BeginFile planned and the total no longer
    // fits 32 bits; the head is then not rewritten.
    if (riff > 0xFFFFFFFF) return Fail(EFBIG);
    PutLE32(&FHead[4], static_cast<std::uint32_t>(riff));
    PutLE32(dataSize, static_cast<std::uint32_t>(dataBytes));
    Header.RiffSize = static_cast<std::uint32_t>(riff);
    Header.DataSize = static_cast<std::uint32_t>(dataBytes);
    return true;
  }
  PutLE32(&FHead[4], kSizeInDs64);
  PutLE32(dataSize, kSizeInDs64);
  Header.RiffSize = kSizeInDs64;
  Header.DataSize = kSizeInDs64;
  const std::uint32_t blockAlign = Header.BlockAlign;
  // The ds64 body starts at offset 20: RIFF size, data size, sample count in frames (data bytes
  // over BlockAlign), then an empty table.
  PutLE64(&FHead[20], riff);
  PutLE64(&FHead[28], dataBytes);
  PutLE64(&FHead[36], blockAlign > 0 ? dataBytes / blockAlign : 0);
  PutLE32(&FHead[44], 0);
  return true;
}

bool TWavFileOut::WriteTrailing(const std::span<const std::uint8_t> bytes) {
  // The pad byte is written only once, ahead of the first trailing bytes, and is counted in
  // FTrailingBytes; an empty span still writes it.
  if (FTrailingBytes == 0 && (FTotalBytes & 1) != 0) {
    const std::array<std::uint8_t, 1> pad{};
    if (!WriteHere(pad)) return false;
    FTrailingBytes = 1;
  }
  if (!WriteHere(bytes)) return false;
  FTrailingBytes += bytes.size();
  return true;
}

// After a failed write too: the sizes then describe what did reach the file.
bool TWavFileOut::FinishFile() {
  // Odd data that ends the file is padded as any chunk is.
  if (FFd >= 0 && FError == 0 && FTrailingBytes == 0 && (FTotalBytes & 1) != 0)
    WriteTrailing({});
  // A stream's head went out with the planned sizes and cannot be rewritten, so the stream
  // succeeds only when exactly the planned bytes came.
  if (FStream)
    return FError == 0 &&
           ((FTotalBytes == FPlannedBytes && FTrailingBytes == FPlannedTrailing) || Fail(ENODATA));
  if (FFd < 0 || FHead.empty()) return Fail(EBADF);
  bool ok = FError == 0;
  // The head is rewritten even after an earlier failure, so its sizes match what reached the file,
  // while ok still carries that failure.
  ok = FillSizes(FTotalBytes, FTrailingBytes) && WriteAt(0, FHead) && ok;
  // Back to the end, where a caller may append.
  if (!SeekFileEnd(FFd)) ok = Fail(errno);
  return ok;
}

}  // namespace q7
