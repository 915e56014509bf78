#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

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
  static constexpr std::uint32_t MinTimerInterval = 10;
  static constexpr std::uint32_t MaxTimerInterval = 500;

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
  // then FinishFile, which sets the sizes to what was written. False, with
  // Error() set, when the file cannot hold that much or a write fails. A
  // 16-byte fmt body gives the canonical 44-byte head.
  bool BeginFile(std::span<const std::uint8_t> fmtBody, std::uint64_t dataBytes);
  bool FinishFile();
  // Largest RIFF size field that may be written; lowered by tests.
  std::uint64_t MaxRiffSize = 0xFFFFFFFF;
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
  std::span<std::uint8_t, WavBufferSize> Buffer() { return FBuffer; }

  bool IsOpen() const { return FFd >= 0; }
  bool TimerRunning() const { return FTimerRunning; }

  // The header that a new instance starts with: 16-bit mono PCM at 8000 Hz.
  static TWavHeader InitialHeader();

 private:
  bool WriteAt(std::uint64_t pos, std::span<const std::uint8_t> bytes);
  bool WriteHere(std::span<const std::uint8_t> bytes);
  bool Fail(int error);
  // The RIFF size and data size fields for dataBytes; false when they would not fit.
  bool SizeFields(std::uint64_t dataBytes, std::uint32_t& riffSize, std::uint32_t& dataSize) const;

  int FFd = -1;
  bool FOwnsFd = true;
  bool FStream = false;
  int FError = 0;
  std::uint32_t FFmtSize = 16;
  std::uint64_t FPlannedBytes = 0;
  std::uint32_t FTimerInterval = 100;
  bool FTimerRunning = false;
  std::uint32_t FHeaderBytes = 0;
  std::uint64_t FTotalBytes = 0;
  std::uint32_t FBlockBytes = 0;
  std::uint8_t* FData = nullptr;
  std::array<std::uint8_t, WavBufferSize> FBuffer{};
};

}  // namespace q7
