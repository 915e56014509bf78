#include "WavFileOut.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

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
  CloseFile();
  // Non-blocking open: a FIFO without a reader fails instead of stalling.
  const int fd =
      ::open(Filename.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FFd = fd;
  FData = FBuffer.data();
  return true;
}

void TWavFileOut::CloseFile() {
  if (FFd < 0) return;
  if (FTimerRunning) StopTimer();
  ::close(FFd);
  FFd = -1;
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
  if (FFd < 0 || ::lseek(FFd, static_cast<off_t>(pos), SEEK_SET) < 0) return false;
  return WriteHere(bytes);
}

bool TWavFileOut::WriteHere(const std::span<const std::uint8_t> bytes) {
  return FFd >= 0 && WriteFully(FFd, bytes.data(), bytes.size()) == bytes.size();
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
  const auto written =
      FFd >= 0 ? static_cast<std::uint32_t>(WriteFully(FFd, FBuffer.data(), count)) : 0U;
  if (OnBufferWritten) OnBufferWritten(FData, written);
  FTotalBytes += written;
}

}  // namespace q7
