#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "WavFileIn.h"
#include "WavHeader.h"

// Creates one WAV file and writes it as a canonical 44-byte header followed
// by the sample data, block by block, from one buffer inside the object.
// The header is written twice: before the data with the input's sizes, and
// after the last block with the sizes really written.

namespace q7 {

using TBufferWrittenEvent = std::function<void(const std::uint8_t* pb, std::uint32_t l)>;

class TWavFileOut {
 public:
  static constexpr std::uint32_t kMinTimerInterval = 10;
  static constexpr std::uint32_t kMaxTimerInterval = 500;

  TWavFileOut();
  ~TWavFileOut();
  TWavFileOut(const TWavFileOut&) = delete;
  TWavFileOut& operator=(const TWavFileOut&) = delete;

  // Stored properties.
  std::string Filename = "pcwout.wav";
  bool UseTimer = false;
  TBufferReadyEvent OnBufferReady;  // declared for symmetry; never fired
  TBufferWrittenEvent OnBufferWritten;
  TWavHeader Header;

  bool NewFile(const std::string& Name);
  bool OpenFile();
  // Writes to a descriptor that stays the caller's (standard output): only
  // forward, so BeginFile must already know the final sizes.
  bool AttachStream(int fd);
  void CloseFile();
  bool WriteHeader();
  bool WriteDataHeader();
  void WriteBlock(std::uint32_t Count);

  // The run's way of writing a file: the head (RIFF header, the given fmt
  // body, data chunk header) with the sizes of dataBytes, then the blocks,
  // then any chunks that follow the data (trailingBytes in all, chunk
  // headers and pad bytes included), then FinishFile, which sets the sizes
  // to what was written. A file whose sizes would not fit the 32-bit fields
  // (above MaxRiffSize) is written as RF64 with a ds64 chunk ahead of fmt.
  // False, with Error() set, when a write fails. A 16-byte fmt body gives
  // the canonical 44-byte head of a plain file.
  bool BeginFile(std::span<const std::uint8_t> fmtBody, std::uint64_t dataBytes,
                 std::uint64_t trailingBytes = 0);
  // Bytes after the data: the first call puts the data's pad byte first
  // when the data size is odd.
  bool WriteTrailing(std::span<const std::uint8_t> bytes);
  // Writes the pad byte of odd data that nothing followed, then sets the
  // sizes to the bytes written, also after a failed write; false when any
  // write of the file failed. A stream cannot be corrected: there it fails
  // (ENODATA) when fewer bytes came than its head announced.
  bool FinishFile();
  // Largest RIFF size field of a plain file; lowered by tests.
  std::uint64_t MaxRiffSize = 0xFFFFFFFF;
  bool IsRf64() const { return FRf64; }
  // Bytes of the RIFF body after the data written so far, pad byte included.
  std::uint64_t TrailingBytes() const { return FTrailingBytes; }
  // errno of the first failure since the file was opened, 0 for none.
  int Error() const { return FError; }
  // Forces the written bytes to the disk; false when the system reports a failure.
  bool Sync();
  void StopTimer() { FTimerRunning = false; }
  void CalcBlockSize();

  std::uint32_t TimerInterval() const { return FTimerInterval; }
  void SetTimerInterval(std::uint32_t ms);

  std::uint32_t HeaderBytes() const { return FHeaderBytes; }
  std::uint64_t TotalBytes() const { return FTotalBytes; }
  std::uint32_t BlockBytes() const { return FBlockBytes; }

  // Null until a file has been created, then the block buffer.
  std::uint8_t* Data() { return FData; }
  std::span<std::uint8_t, kWavBufferSize> Buffer() { return FBuffer; }

  bool IsOpen() const { return FFd >= 0; }
  bool TimerRunning() const { return FTimerRunning; }

  // The header that a new instance starts with: 16-bit mono PCM at 8000 Hz.
  static TWavHeader InitialHeader();

 private:
  bool WriteAt(std::uint64_t pos, std::span<const std::uint8_t> bytes);
  bool WriteHere(std::span<const std::uint8_t> bytes);
  bool Fail(int error);
  // RIFF body size for the data and trailing bytes given.
  std::uint64_t RiffBodySize(std::uint64_t dataBytes, std::uint64_t trailingBytes) const;
  bool FillSizes(std::uint64_t dataBytes, std::uint64_t trailingBytes);

  int FFd = -1;
  bool FOwnsFd = true;
  bool FStream = false;
  int FError = 0;
  std::uint32_t FFmtSize = 16;
  std::uint64_t FPlannedBytes = 0;
  std::uint64_t FPlannedTrailing = 0;
  std::uint64_t FTrailingBytes = 0;
  bool FRf64 = false;
  // The head as last written.
  std::vector<std::uint8_t> FHead;
  std::uint32_t FTimerInterval = 100;
  bool FTimerRunning = false;
  std::uint32_t FHeaderBytes = 0;
  std::uint64_t FTotalBytes = 0;
  std::uint32_t FBlockBytes = 0;
  std::uint8_t* FData = nullptr;
  std::array<std::uint8_t, kWavBufferSize> FBuffer{};
};

}  // namespace q7
