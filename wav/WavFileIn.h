#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "WavHeader.h"

// Opens one WAV file, parses its RIFF/WAVE header and hands the sample data
// out in blocks of fixed duration through one buffer inside the object.

namespace q7 {

using TBufferReadyEvent = std::function<void(const std::uint8_t* pb, std::uint32_t l)>;
using TEOFReachedEvent = std::function<void()>;
// Asked now and then during a long header walk; true ends it.
using THeaderStopRequest = std::function<bool()>;

// ReadHeader outcome when the header walk was stopped on request.
inline constexpr int kHeaderWalkStopped = -5;
// ReadHeader outcome of an RF64/BW64 file whose first chunk is no complete ds64.
inline constexpr int kHeaderNoDs64 = -6;
// ReadHeader outcome of a file with a further data chunk that holds audio:
// other readers take either the first or the last, so none is the audio.
inline constexpr int kHeaderSeveralDataChunks = -7;

inline constexpr std::uint32_t kWavBufferSize = 76800;

// A chunk of the input that is not the audio's own (fmt, data, ds64, JUNK,
// PAD): documentation of the recording, copied into the output.
struct TMetadataChunk {
  TFourCC Id{};
  std::uint64_t BodyStart = 0;
  std::uint64_t Size = 0;
  // False when the file ends inside the body.
  bool Complete = true;
};

class TWavFileIn {
 public:
  static constexpr std::uint32_t kMinTimeInterval = 10;
  static constexpr std::uint32_t kMaxTimeInterval = 500;

  TWavFileIn() = default;
  ~TWavFileIn();
  TWavFileIn(const TWavFileIn&) = delete;
  TWavFileIn& operator=(const TWavFileIn&) = delete;

  // Stored properties.
  std::string Filename;
  bool UseTimer = false;
  bool RepeatFile = false;
  TBufferReadyEvent OnBufferReady;
  TEOFReachedEvent OnEOFReached;
  THeaderStopRequest StopHeaderWalk;

  bool OpenFile();
  void CloseFile();
  // 0, or -1 no RIFF (nor RF64/BW64), -2 no WAVE, -3 no (complete) fmt
  // chunk, -4 no data chunk, kHeaderWalkStopped, kHeaderNoDs64,
  // kHeaderSeveralDataChunks. A data chunk ahead of the fmt chunk is taken.
  int ReadHeader();
  std::uint32_t ReadBlock();
  void StopTimer() { FTimerRunning = false; }
  void CalcBlockSize();

  std::uint32_t TimeInterval() const { return FTimeInterval; }
  void SetTimeInterval(std::uint32_t ms);

  // The header image as read; for an extensible file its FormatTag is 65534.
  const TWavHeader& Header() const { return FHeader; }
  // Widened header fields. FormatTag is the effective tag: an extensible
  // file whose sub-format is integer PCM or IEEE float with valid bits equal
  // to BitsPerSample reports 1 or 3 here, and so does one with integer PCM
  // in fewer valid bits than its container or a valid-bits field of 0 (the
  // samples are plain PCM of the container size; see ValidBitsBelowContainer).
  std::uint32_t FormatTag() const { return FFormatTag; }
  std::uint32_t Channels() const { return FHeader.Channels; }
  std::uint32_t SampleRate() const { return FHeader.SampleRate; }
  std::uint32_t BlockAlign() const { return FHeader.BlockAlign; }
  // The container's bits where integer samples of fewer bits fill a wider
  // container (24 bits in 4 bytes): left-justified, they read exactly as
  // samples of the container size.
  std::uint32_t BitsPerSample() const { return FBitsPerSample; }

  // An extensible integer file whose valid-bits field is below the container
  // size: only the input's own fmt chunk describes it fully.
  bool ValidBitsBelowContainer() const { return FValidBitsBelowContainer; }
  // Read as other than its fmt chunk's plain fields say (fewer valid bits,
  // valid bits 0, bits per sample below the container): an output keeps the
  // input's own fmt chunk, which alone describes the samples.
  bool KeepsOwnFmt() const { return FKeepsOwnFmt; }
  // The fmt chunk body as in the file.
  std::span<const std::uint8_t> FmtBody() const { return FFmtBody; }

  std::uint32_t FramesPerBlock() const { return FFramesPerBlock; }
  std::uint32_t BlockBytes() const { return FBlockBytes; }
  std::uint64_t Remaining() const { return FRemaining; }
  std::uint64_t DataStart() const { return FDataStart; }
  // The data chunk's declared size (from ds64 for RF64/BW64), or what the
  // file holds where the size was never set (see DataSizeRecovered).
  std::uint64_t DataSize() const { return FDataSize; }
  // A file whose data size is 0 or "unknown" (0xFFFFFFFF; in an RF64/BW64
  // file the ds64 data size, 0 or all ones) with audio after the header, as
  // a recorder leaves it when it loses power: DataSize is the whole frames up
  // to the end of the file. An empty data chunk of a finished file (the RIFF
  // size goes on, a chunk follows) is not recovered.
  bool DataSizeRecovered() const { return FDataSizeRecovered; }
  // RF64 or BW64 form with a ds64 chunk.
  bool IsRf64() const { return FRf64; }
  // Metadata chunks in file order, before and after the data chunk; at most
  // kMaxMetadataChunks.
  static constexpr std::size_t kMaxMetadataChunks = 1024;
  std::span<const TMetadataChunk> MetadataChunks() const { return FMetadata; }
  // Chunks beyond kMaxMetadataChunks, not listed.
  std::uint64_t UnlistedMetadataChunks() const { return FUnlistedMetadata; }
  // The data bytes the file holds at parse time, up to the declared size; a
  // shortfall is cut to whole frames, as ReadBlock will deliver it.
  std::uint64_t AvailableDataBytes() const { return FAvailable; }
  // Declared data bytes that were never delivered because a read came short
  // (a truncated, shrinking or still growing file); 0 otherwise.
  std::uint64_t MissingBytes() const { return FEndedShort ? FDataSize - FDelivered : 0; }

  // Null until a file has been opened, then the block buffer.
  const std::uint8_t* Data() const { return FData; }
  std::span<const std::uint8_t, kWavBufferSize> Buffer() const { return FBuffer; }

  // Bytes at an absolute position of the open file, leaving the data
  // position alone; the count read.
  std::size_t ReadRaw(std::uint64_t pos, std::span<std::uint8_t> dst) const;

  bool IsOpen() const { return FFd >= 0; }
  bool TimerRunning() const { return FTimerRunning; }
  // Device and inode of the open file.
  std::optional<TFileId> FileId() const;

 private:
  bool ReadAt(std::uint64_t pos, std::uint8_t* dst, std::uint32_t count);
  std::uint32_t ReadSome(std::uint8_t* dst, std::uint32_t count);
  bool Seek(std::uint64_t pos);
  std::uint64_t NextChunkStart(std::uint64_t bodyStart, std::uint64_t size);
  bool ReadFmtBody(std::uint64_t fmtBodyStart);
  void ReadExtensibleFormat();
  bool WalkStopped(std::uint64_t& chunks) const;
  std::uint64_t FileSize() const;
  int ReadDs64();
  std::uint64_t ChunkSize(const TFourCC& id, std::uint32_t size) const;
  void NoteChunk(const TFourCC& id, std::uint64_t bodyStart, std::uint64_t size,
                 std::uint64_t fileSize);
  int WalkTrailingChunks(std::uint64_t pos, std::uint64_t& chunks);
  void ReadContainerSize();
  bool PlausibleChunkAt(std::uint64_t pos, std::uint64_t fileSize);
  bool SizeUnknown(std::uint64_t size) const;
  bool DataSizeUnset(std::uint64_t fileSize, bool riffSizeUnset);
  bool UnsetDataChunkAt(std::uint64_t pos, std::uint64_t fileSize);

  int FFd = -1;
  std::uint32_t FTimeInterval = 50;
  bool FTimerRunning = false;
  TWavHeader FHeader{};
  std::uint32_t FFormatTag = 0;
  bool FValidBitsBelowContainer = false;
  bool FKeepsOwnFmt = false;
  std::uint32_t FBitsPerSample = 0;
  bool FDataSizeRecovered = false;
  std::vector<std::uint8_t> FFmtBody;
  std::uint32_t FFramesPerBlock = 0;
  std::uint32_t FBlockBytes = 0;
  std::uint64_t FRemaining = 0;
  std::uint64_t FDataStart = 0;
  std::uint64_t FDataSize = 0;
  std::uint64_t FAvailable = 0;
  std::uint64_t FDelivered = 0;
  bool FEndedShort = false;
  bool FRf64 = false;
  std::uint64_t FRiffSize = 0;
  std::uint64_t FDs64DataSize = 0;
  std::vector<std::pair<TFourCC, std::uint64_t>> FDs64Table;
  std::vector<TMetadataChunk> FMetadata;
  std::uint64_t FUnlistedMetadata = 0;
  const std::uint8_t* FData = nullptr;
  std::array<std::uint8_t, kWavBufferSize> FBuffer{};
  // The header walk reads through FBuffer as a cache of the file from FCacheStart.
  std::uint64_t FCacheStart = 0;
  std::uint32_t FCacheLength = 0;
};

}  // namespace q7
