#include "WavFileOut.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "PosixFile.h"

namespace q7 {

TWavHeader TWavFileOut::InitialHeader() {
  TWavHeader h;
  h.RiffId = RiffTag;
  h.RiffSize = 0;
  h.WaveId = WaveTag;
  h.FmtId = FmtTag;
  h.FmtSize = 16;
  h.FormatTag = WaveFormatPcm;
  h.Channels = 1;
  h.SampleRate = 8000;
  h.ByteRate = 16000;
  h.BlockAlign = 2;
  h.BitsPerSample = 16;
  h.DataId = DataTag;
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
  FHeaderBytes = 0;
  FTotalBytes = 0;
  FError = 0;
  CloseFile();
  // Non-blocking open: a FIFO without a reader fails instead of stalling.
  const int fd =
      ::open(Filename.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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
  FOwnsFd = false;
  FStream = true;
  FData = FBuffer.data();
  return true;
}

void TWavFileOut::CloseFile() {
  if (FFd < 0) return;
  if (FTimerRunning) StopTimer();
  if (FOwnsFd) ::close(FFd);
  FFd = -1;
}

bool TWavFileOut::Fail(const int error) {
  if (FError == 0) FError = error != 0 ? error : EIO;
  return false;
}

bool TWavFileOut::Sync() { return FFd >= 0 && ::fsync(FFd) == 0; }

void TWavFileOut::SetTimerInterval(const std::uint32_t ms) {
  FTimerInterval = std::clamp(ms, MinTimerInterval, MaxTimerInterval);
  CalcBlockSize();
}

void TWavFileOut::CalcBlockSize() {
  if (Header.SampleRate == 0) {
    FBlockBytes = 0;
    return;
  }
  const std::uint64_t frames = std::uint64_t{Header.SampleRate} * FTimerInterval / 1000;
  FBlockBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      frames * Header.BlockAlign, std::numeric_limits<std::uint32_t>::max()));
}

bool TWavFileOut::WriteAt(const std::uint64_t pos, const std::span<const std::uint8_t> bytes) {
  if (FFd < 0) return Fail(EBADF);
  if (FStream) return pos == FHeaderBytes + FTotalBytes ? WriteHere(bytes) : Fail(ESPIPE);
  if (::lseek(FFd, static_cast<off_t>(pos), SEEK_SET) < 0) return Fail(errno);
  return WriteHere(bytes);
}

bool TWavFileOut::WriteHere(const std::span<const std::uint8_t> bytes) {
  if (FFd < 0) return Fail(EBADF);
  errno = 0;
  return WriteFully(FFd, bytes.data(), bytes.size()) == bytes.size() || Fail(errno);
}

bool TWavFileOut::WriteHeader() {
  const THeaderBytes image = EncodeHeader(Header);
  const bool ok = WriteAt(0, std::span(image).first<TWavHeader::FmtPartSize>());
  FHeaderBytes = TWavHeader::FmtPartSize;
  CalcBlockSize();
  // Stops at the 10 ms floor; the timer-driven block is never written here.
  while (FBlockBytes > WavBufferSize && FTimerInterval > MinTimerInterval)
    SetTimerInterval(FTimerInterval / 2);
  return ok;
}

bool TWavFileOut::WriteDataHeader() {
  const THeaderBytes image = EncodeHeader(Header);
  const bool ok = WriteHere(std::span(image).last<TWavHeader::DataPartSize>());
  FHeaderBytes += TWavHeader::DataPartSize;
  return ok;
}

void TWavFileOut::WriteBlock(const std::uint32_t Count) {
  FData = FBuffer.data();
  const std::uint32_t count = std::min(Count, WavBufferSize);
  errno = 0;
  const auto written =
      FFd >= 0 ? static_cast<std::uint32_t>(WriteFully(FFd, FBuffer.data(), count)) : 0U;
  if (written < count) Fail(FFd >= 0 ? errno : EBADF);
  if (OnBufferWritten) OnBufferWritten(FData, written);
  FTotalBytes += written;
}

bool TWavFileOut::SizeFields(const std::uint64_t dataBytes, std::uint32_t& riffSize,
                             std::uint32_t& dataSize) const {
  // RIFF size: "WAVE", the fmt chunk, the data chunk header and the data.
  const std::uint64_t riff = 4 + 8 + std::uint64_t{FFmtSize} + 8 + dataBytes;
  if (riff > MaxRiffSize || riff > 0xFFFFFFFF) return false;
  riffSize = static_cast<std::uint32_t>(riff);
  dataSize = static_cast<std::uint32_t>(dataBytes);
  return true;
}

bool TWavFileOut::BeginFile(const std::span<const std::uint8_t> fmtBody,
                            const std::uint64_t dataBytes) {
  if (FFd < 0) return Fail(EBADF);
  if (fmtBody.size() < 16 || fmtBody.size() > 0xFFFF) return Fail(EINVAL);
  FFmtSize = static_cast<std::uint32_t>(fmtBody.size());
  FPlannedBytes = dataBytes;
  std::uint32_t riffSize = 0, dataSize = 0;
  if (!SizeFields(dataBytes, riffSize, dataSize)) return Fail(EFBIG);

  std::vector<std::uint8_t> head(12 + 8 + FFmtSize + 8);
  PutFourCC(&head[0], RiffTag);
  PutLE32(&head[4], riffSize);
  PutFourCC(&head[8], WaveTag);
  PutFourCC(&head[12], FmtTag);
  PutLE32(&head[16], FFmtSize);
  std::copy(fmtBody.begin(), fmtBody.end(), head.begin() + 20);
  PutFourCC(&head[20 + FFmtSize], DataTag);
  PutLE32(&head[24 + FFmtSize], dataSize);
  if (FFmtSize == 16) {
    Header = DecodeHeader(std::span<const std::uint8_t, TWavHeader::Size>(head.data(), 44));
  }
  const bool ok = WriteAt(0, head);
  FHeaderBytes = static_cast<std::uint32_t>(head.size());
  return ok;
}

bool TWavFileOut::FinishFile() {
  if (FError != 0) return false;
  if (FStream) return FTotalBytes == FPlannedBytes || Fail(EPIPE);
  std::uint32_t riffSize = 0, dataSize = 0;
  if (!SizeFields(FTotalBytes, riffSize, dataSize)) return Fail(EFBIG);
  std::array<std::uint8_t, 4> field{};
  PutLE32(field.data(), riffSize);
  bool ok = WriteAt(4, field);
  PutLE32(field.data(), dataSize);
  ok = WriteAt(24 + FFmtSize, field) && ok;
  Header.RiffSize = riffSize;
  Header.DataSize = dataSize;
  // Back to the end, where a caller may append.
  if (::lseek(FFd, 0, SEEK_END) < 0) ok = Fail(errno);
  return ok;
}

}  // namespace q7
