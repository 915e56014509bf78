#include "WavFileIn.h"

#include <algorithm>
#include <limits>

#include "platform/File.h"

namespace q7 {

namespace {

constexpr std::uint32_t kExtensibleFmtSize = 40;
constexpr std::uint16_t kExtensibleCbSize = 22;

}  // namespace

TWavFileIn::~TWavFileIn() { CloseFile(); }

bool TWavFileIn::OpenFile() {
  CloseFile();
  // Non-blocking open so that a FIFO cannot stall us before it is refused.
  const int fd = OpenForReading(Filename);
  if (fd < 0) return false;
  // Only regular files: the parse seeks, and a directory or device is no WAV file.
  if (!IsRegularFile(fd)) {
    CloseDescriptor(fd);
    return false;
  }
  FFd = fd;
  FData = FBuffer.data();
  return true;
}

void TWavFileIn::CloseFile() {
  if (FFd < 0) return;
  if (FTimerRunning) StopTimer();
  CloseDescriptor(FFd);
  FFd = -1;
}

std::optional<TFileId> TWavFileIn::FileId() const {
  if (FFd < 0) return std::nullopt;
  return FileIdOfDescriptor(FFd);
}

void TWavFileIn::SetTimeInterval(const std::uint32_t ms) {
  FTimeInterval = std::clamp(ms, kMinTimeInterval, kMaxTimeInterval);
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
  // Wide frames (many channels) that overflow the buffer even at the shortest
  // interval: as many whole frames as it holds.
  if (FBlockBytes > kWavBufferSize && FTimeInterval <= kMinTimeInterval && FHeader.BlockAlign > 0) {
    FFramesPerBlock = kWavBufferSize / FHeader.BlockAlign;
    FBlockBytes = FFramesPerBlock * FHeader.BlockAlign;
  }
}

bool TWavFileIn::Seek(const std::uint64_t pos) {
  return FFd >= 0 && SeekFile(FFd, pos);
}

std::uint64_t TWavFileIn::FileSize() const {
  if (FFd < 0) return 0;
  return SizeOfFile(FFd).value_or(0);
}

// Header reads go through FBuffer as a cache, so that a header made of many
// small chunks costs one system call per buffer, not two per chunk.
bool TWavFileIn::ReadAt(const std::uint64_t pos, std::uint8_t* const dst,
                        const std::uint32_t count) {
  if (FFd < 0 || count > FBuffer.size() ||
      pos > kMaxFileOffset - FBuffer.size())
    return false;
  if (pos < FCacheStart || pos + count > FCacheStart + FCacheLength) {
    FCacheStart = pos;
    FCacheLength = static_cast<std::uint32_t>(PreadFully(FFd, FBuffer.data(), FBuffer.size(), pos));
  }
  if (pos + count > FCacheStart + FCacheLength) return false;
  std::copy_n(FBuffer.begin() + static_cast<std::ptrdiff_t>(pos - FCacheStart), count, dst);
  return true;
}

std::size_t TWavFileIn::ReadRaw(const std::uint64_t pos, const std::span<std::uint8_t> dst) const {
  if (FFd < 0 || pos > kMaxFileOffset - dst.size())
    return 0;
  return PreadFully(FFd, dst.data(), dst.size(), pos);
}

std::uint32_t TWavFileIn::ReadSome(std::uint8_t* const dst, const std::uint32_t count) {
  if (FFd < 0) return 0;
  return static_cast<std::uint32_t>(ReadFully(FFd, dst, count));
}

// A chunk of odd size is followed by a pad byte when the writer kept to the
// rule; a non-zero byte there means the pad was left out.
std::uint64_t TWavFileIn::NextChunkStart(const std::uint64_t bodyStart, const std::uint64_t size) {
  const std::uint64_t end = bodyStart + size;
  if ((size & 1U) == 0) return end;
  std::uint8_t pad = 0xFF;
  return (ReadAt(end, &pad, 1) && pad == 0) ? end + 1 : end;
}

bool TWavFileIn::WalkStopped(std::uint64_t& chunks) const {
  constexpr std::uint64_t kChunksBetweenQuestions = 4096;
  return ++chunks % kChunksBetweenQuestions == 0 && StopHeaderWalk && StopHeaderWalk();
}

// The whole fmt body is kept: an output may have to carry it unchanged.
bool TWavFileIn::ReadFmtBody(const std::uint64_t fmtBodyStart) {
  constexpr std::uint32_t kMaxFmtSize = 4096;
  if (FHeader.FmtSize < 16 || FHeader.FmtSize > kMaxFmtSize) return false;
  FFmtBody.resize(FHeader.FmtSize);
  return ReadAt(fmtBodyStart, FFmtBody.data(), FHeader.FmtSize);
}

void TWavFileIn::ReadExtensibleFormat() {
  if (FHeader.FormatTag != kWaveFormatExtensible || FFmtBody.size() < kExtensibleFmtSize) return;
  const std::uint8_t* ext = FFmtBody.data() + 16;
  const std::uint16_t cbSize = GetLE16(&ext[0]);
  // Some writers leave the field unset: the container's bits are all valid.
  const bool validBitsUnset = GetLE16(&ext[2]) == 0;
  const std::uint16_t validBits = validBitsUnset ? FHeader.BitsPerSample : GetLE16(&ext[2]);
  const std::uint16_t subTag = GetLE16(&ext[8]);
  if (cbSize < kExtensibleCbSize || validBits == 0 || validBits > FHeader.BitsPerSample) return;
  if (!std::equal(kSubFormatGuidTail.begin(), kSubFormatGuidTail.end(), ext + 10)) return;
  if (validBits == FHeader.BitsPerSample &&
      (subTag == kWaveFormatPcm || subTag == kWaveFormatIeeeFloat)) {
    FFormatTag = subTag;
    FKeepsOwnFmt = validBitsUnset;
  } else if (subTag == kWaveFormatPcm) {
    // Fewer valid bits are left-justified in the container: as samples of the
    // container size they are exact.
    FFormatTag = kWaveFormatPcm;
    FValidBitsBelowContainer = true;
    FKeepsOwnFmt = true;
  }
}

// Integer samples narrower than the container that block align gives (24
// bits in 4 bytes) are left-justified in it, so they read exactly as
// samples of the container size.
void TWavFileIn::ReadContainerSize() {
  FBitsPerSample = FHeader.BitsPerSample;
  if (FFormatTag != kWaveFormatPcm || FHeader.Channels == 0 ||
      FHeader.BlockAlign % FHeader.Channels != 0 || FHeader.BitsPerSample == 0)
    return;
  const std::uint32_t containerBits = 8U * (FHeader.BlockAlign / FHeader.Channels);
  if (FHeader.BitsPerSample >= containerBits) return;
  FBitsPerSample = containerBits;
  FKeepsOwnFmt = true;
}

// ds64 body: RIFF size, data size, sample count (64-bit each), table length,
// then table entries of a chunk id and a 64-bit size.
int TWavFileIn::ReadDs64() {
  constexpr std::uint32_t kFixedPart = 28;
  constexpr std::uint32_t kEntrySize = 12;
  constexpr std::uint32_t kMaxTableEntries = 1024;
  std::array<std::uint8_t, kFixedPart> b{};
  if (!ReadAt(12, b.data(), 8) || GetFourCC(&b[0]) != kDs64Tag) return -1;
  const std::uint32_t size = GetLE32(&b[4]);
  if (size < kFixedPart || !ReadAt(20, b.data(), kFixedPart)) return -1;
  const auto le64 = [](const std::uint8_t* p) {
    return std::uint64_t{GetLE32(p)} | (std::uint64_t{GetLE32(p + 4)} << 32);
  };
  if (FHeader.RiffSize == kSizeInDs64) FRiffSize = le64(&b[0]);
  FDs64DataSize = le64(&b[8]);
  // Only the entries that the chunk really holds.
  const std::uint32_t entries =
      std::min({GetLE32(&b[24]), (size - kFixedPart) / kEntrySize, kMaxTableEntries});
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::array<std::uint8_t, kEntrySize> e{};
    if (!ReadAt(20 + kFixedPart + std::uint64_t{i} * kEntrySize, e.data(), kEntrySize)) return -1;
    FDs64Table.emplace_back(GetFourCC(&e[0]), le64(&e[4]));
  }
  return 0;
}

std::uint64_t TWavFileIn::ChunkSize(const TFourCC& id, const std::uint32_t size) const {
  if (!FRf64 || size != kSizeInDs64) return size;
  if (id == kDataTag) return FDs64DataSize;
  for (const auto& [tableId, tableSize] : FDs64Table)
    if (tableId == id) return tableSize;
  return size;
}

void TWavFileIn::NoteChunk(const TFourCC& id, const std::uint64_t bodyStart,
                           const std::uint64_t size, const std::uint64_t fileSize) {
  if (id == kFmtTag || id == kDataTag || id == kDs64Tag || id == kJunkTag || id == kPadTag) return;
  if (FMetadata.size() >= kMaxMetadataChunks) {
    ++FUnlistedMetadata;
    return;
  }
  FMetadata.push_back({id, bodyStart, size, bodyStart <= fileSize && size <= fileSize - bodyStart});
}

// Chunks after the data chunk, up to the end of the RIFF body or of the file.
int TWavFileIn::WalkTrailingChunks(std::uint64_t pos, std::uint64_t& chunks) {
  const std::uint64_t fileSize = FileSize();
  const std::uint64_t end = std::min(FRiffSize + 8, fileSize);
  std::array<std::uint8_t, 8> b{};
  while (pos < end && end - pos >= 8 && ReadAt(pos, b.data(), 8)) {
    if (WalkStopped(chunks)) return kHeaderWalkStopped;
    const TFourCC id = GetFourCC(&b[0]);
    const std::uint64_t size = ChunkSize(id, GetLE32(&b[4]));
    if (id == kDataTag && size > 0) return kHeaderSeveralDataChunks;
    NoteChunk(id, pos + 8, size, fileSize);
    if (size > fileSize - (pos + 8)) break;
    pos = NextChunkStart(pos + 8, size);
  }
  return 0;
}

// A chunk header whose id is printable text and whose body fits the file.
bool TWavFileIn::PlausibleChunkAt(const std::uint64_t pos, const std::uint64_t fileSize) {
  std::array<std::uint8_t, 8> b{};
  if (pos > fileSize || fileSize - pos < 8 || !ReadAt(pos, b.data(), 8)) return false;
  const bool text = std::all_of(b.begin(), b.begin() + 4,
                                [](const std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
  return text && GetLE32(&b[4]) <= fileSize - pos - 8;
}

// The size a writer puts for "not known yet": all ones in a plain file's
// 32-bit field, in an RF64/BW64 file's 64-bit ds64 field.
bool TWavFileIn::SizeUnknown(const std::uint64_t size) const {
  return size == (FRf64 ? std::numeric_limits<std::uint64_t>::max() : kSizeInDs64);
}

// A data chunk header with a size never set and bytes after it, where the
// RIFF size (never set either) says the file ends.
bool TWavFileIn::UnsetDataChunkAt(const std::uint64_t pos, const std::uint64_t fileSize) {
  std::array<std::uint8_t, 8> b{};
  if (pos > fileSize || fileSize - pos <= 8 || !ReadAt(pos, b.data(), 8)) return false;
  const std::uint64_t size = ChunkSize(kDataTag, GetLE32(&b[4]));
  return GetFourCC(&b[0]) == kDataTag && (size == 0 || SizeUnknown(size));
}

// A recorder writes its header first with a data size of 0 (or all ones
// for "unknown") and sets it when it stops; one that lost power never did.
// In an RF64/BW64 file the sizes it never set are those of the ds64 chunk.
bool TWavFileIn::DataSizeUnset(const std::uint64_t fileSize, const bool riffSizeUnset) {
  if (fileSize <= FDataStart) return false;
  if (SizeUnknown(FDataSize)) return true;
  if (FDataSize != 0) return false;
  // A finished file's empty data chunk: its RIFF size goes on past the data
  // header, and a chunk follows.
  const bool riffGoesOn = !riffSizeUnset && FRiffSize + 8 > FDataStart;
  return !(riffGoesOn && PlausibleChunkAt(FDataStart, fileSize));
}

int TWavFileIn::ReadHeader() {
  FRemaining = 0;
  FDataSize = 0;
  FAvailable = 0;
  FDelivered = 0;
  FEndedShort = false;
  FValidBitsBelowContainer = false;
  FKeepsOwnFmt = false;
  FDataSizeRecovered = false;
  FRf64 = false;
  FDs64DataSize = 0;
  FDs64Table.clear();
  FMetadata.clear();
  FUnlistedMetadata = 0;
  FFmtBody.clear();
  FCacheStart = 0;
  FCacheLength = 0;
  std::array<std::uint8_t, 16> b{};

  if (!ReadAt(0, b.data(), 8)) return -1;
  FHeader.RiffId = GetFourCC(&b[0]);
  FHeader.RiffSize = GetLE32(&b[4]);
  FRf64 = FHeader.RiffId == kRf64Tag || FHeader.RiffId == kBw64Tag;
  if (FHeader.RiffId != kRiffTag && !FRf64) return -1;

  if (!ReadAt(8, b.data(), 4)) return -2;
  FHeader.WaveId = GetFourCC(&b[0]);
  if (FHeader.WaveId != kWaveTag) return -2;
  FRiffSize = FHeader.RiffSize;
  if (FRf64 && ReadDs64() != 0) return kHeaderNoDs64;
  const std::uint64_t fileSize = FileSize();
  // A RIFF size of 0 (or, in ds64, all ones) is one that a recorder never
  // set: the file ends the RIFF.
  const bool riffSizeUnset = FRiffSize == 0 || (FRf64 && SizeUnknown(FRiffSize));
  if (riffSizeUnset) FRiffSize = fileSize >= 8 ? fileSize - 8 : 0;

  // Positions are 64-bit: a chunk size near 4 GiB moves forward past the
  // RIFF size and ends the search instead of wrapping back.
  const std::uint64_t riffSize = riffSizeUnset ? fileSize : FRiffSize;
  std::uint64_t pos = 12;
  std::uint64_t chunks = 0;
  // A data chunk ahead of the fmt chunk: its body start and size field.
  std::optional<std::pair<std::uint64_t, std::uint32_t>> early;
  for (;;) {
    if (WalkStopped(chunks)) return kHeaderWalkStopped;
    if (pos >= riffSize || !ReadAt(pos, b.data(), 8)) return -3;
    FHeader.FmtId = GetFourCC(&b[0]);
    FHeader.FmtSize = GetLE32(&b[4]);
    pos += 8;
    if (FHeader.FmtId == kFmtTag) break;
    const std::uint64_t size = ChunkSize(FHeader.FmtId, FHeader.FmtSize);
    if (FHeader.FmtId == kDataTag && size > 0) {
      if (early) return kHeaderSeveralDataChunks;
      early.emplace(pos, FHeader.FmtSize);
    }
    NoteChunk(FHeader.FmtId, pos, size, fileSize);
    pos = NextChunkStart(pos, size);
  }

  const std::uint64_t fmtBodyStart = pos;
  if (!ReadFmtBody(fmtBodyStart)) return -3;
  DecodeFmtFields(std::span<const std::uint8_t>(FFmtBody).first<16>(), FHeader);
  FFormatTag = FHeader.FormatTag;
  ReadExtensibleFormat();
  ReadContainerSize();

  pos = NextChunkStart(fmtBodyStart, FHeader.FmtSize);
  for (;;) {
    if (WalkStopped(chunks)) return kHeaderWalkStopped;
    if ((pos >= riffSize && !UnsetDataChunkAt(pos, fileSize)) || !ReadAt(pos, b.data(), 8)) {
      if (!early) return -4;
      // The walk has passed every chunk after fmt: none is left to note.
      FHeader.DataId = kDataTag;
      FHeader.DataSize = early->second;
      pos = early->first;
      break;
    }
    FHeader.DataId = GetFourCC(&b[0]);
    FHeader.DataSize = GetLE32(&b[4]);
    pos += 8;
    const std::uint64_t size = ChunkSize(FHeader.DataId, FHeader.DataSize);
    if (FHeader.DataId == kDataTag && !early) break;
    if (FHeader.DataId == kDataTag && size > 0) return kHeaderSeveralDataChunks;
    NoteChunk(FHeader.DataId, pos, size, fileSize);
    pos = NextChunkStart(pos, size);
  }

  FDataSize = ChunkSize(kDataTag, FHeader.DataSize);
  FDataStart = pos;
  if (!early && DataSizeUnset(fileSize, riffSizeUnset)) {
    // Nothing after the audio can be told from it: no chunks are looked for.
    FDataSize = fileSize - FDataStart;
    if (FHeader.BlockAlign > 0) FDataSize -= FDataSize % FHeader.BlockAlign;
    FDataSizeRecovered = true;
  } else if (!early) {
    const int trailing = WalkTrailingChunks(NextChunkStart(FDataStart, FDataSize), chunks);
    if (trailing != 0) return trailing;
  }

  // The cache held header bytes, not a block.
  std::fill(FBuffer.begin(), FBuffer.end(), std::uint8_t{0});
  FCacheLength = 0;

  FRemaining = FDataSize;
  FAvailable = std::min(FDataSize, fileSize > FDataStart ? fileSize - FDataStart : 0);
  if (FAvailable < FDataSize && FHeader.BlockAlign > 0)
    FAvailable -= FAvailable % FHeader.BlockAlign;
  if (!Seek(FDataStart)) FRemaining = 0;

  CalcBlockSize();
  // At the 10 ms floor the block is cut to the frames the buffer holds.
  while (FBlockBytes > kWavBufferSize && FTimeInterval > kMinTimeInterval)
    SetTimeInterval(FTimeInterval / 2);
  return 0;
}

std::uint32_t TWavFileIn::ReadBlock() {
  std::uint32_t count = 0;
  if (FBlockBytes > kWavBufferSize) {
    FRemaining = 0;
  } else if (FBlockBytes > FRemaining) {
    count = static_cast<std::uint32_t>(FRemaining);
    FRemaining = 0;
  } else {
    count = FBlockBytes;
    FRemaining -= FBlockBytes;
  }

  std::uint32_t got = count > 0 ? ReadSome(FBuffer.data(), count) : 0;
  if (got < count) {
    // The file holds less than its data chunk says, or is changing under us:
    // end the data at the last whole frame, so that no frame is ever split.
    if (FHeader.BlockAlign > 0) got -= got % FHeader.BlockAlign;
    FRemaining = 0;
    FEndedShort = true;
  }
  FDelivered += got;
  if (got > 0 && got < FBlockBytes)
    std::fill(FBuffer.begin() + got, FBuffer.begin() + FBlockBytes, std::uint8_t{0});

  if (got == 0) {
    if (RepeatFile && !FEndedShort) {
      Seek(FDataStart);
      FRemaining = FDataSize;
      FDelivered = 0;
    } else {
      StopTimer();
      if (OnEOFReached) OnEOFReached();
    }
  }
  if (OnBufferReady) OnBufferReady(FData, got);
  return got;
}

}  // namespace q7
