// Arbitrary bytes as a WAV file through the whole decode: header parse (RIFF,
// RF64/BW64 and ds64), q7dec's format check (up to 64 channels), the shared
// run (reader, sample conversion, decoders, writer, metadata copy) into a
// file in memory, written as RF64 for every other input. Traps when a
// decoder's state stops being finite or the output's sizes disagree with
// what was decoded.

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "DecodeFile.h"
#include "platform/File.h"
#include "Q7calc.h"
#include "WavFileIn.h"
#include "WavFileOut.h"
#include "WavFormat.h"

namespace {

// A file in memory; the reader and writer reach it by path.
class TMemoryFile {
 public:
  explicit TMemoryFile(const char* name) : FFd(::memfd_create(name, MFD_CLOEXEC)) {}
  ~TMemoryFile() {
    if (FFd >= 0) ::close(FFd);
  }
  bool Write(const std::uint8_t* data, const std::size_t size) const {
    return FFd >= 0 && ::ftruncate(FFd, 0) == 0 && ::lseek(FFd, 0, SEEK_SET) == 0 &&
           q7::WriteFully(FFd, data, size) == size;
  }
  std::uint64_t Size() const {
    const off_t end = ::lseek(FFd, 0, SEEK_END);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
  }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(FFd); }

 private:
  int FFd;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const TMemoryFile input("q7fuzz-in"), output("q7fuzz-out");
  if (!input.Write(data, size)) return 0;

  const auto reader = std::make_unique<q7::TWavFileIn>();
  reader->Filename = input.Path();
  if (!reader->OpenFile() || reader->ReadHeader() != 0) return 0;
  const q7::TWavFormat format = q7::FormatOf(*reader);
  (void)q7::WavParamsText(format);
  if (q7::CheckWavFormat(format, q7::kMaxMultitrackChannels) != 0) return 0;

  const auto writer = std::make_unique<q7::TWavFileOut>();
  if (!writer->NewFile(output.Path())) return 0;
  if (size & 2) writer->MaxRiffSize = 0;
  const auto decoder = std::make_unique<q7::TQ7Calc>();
  // Stereo inputs alternate with the debug output, which reads band A's loop.
  const q7::TDecodeSettings settings{-10.0, reader->Channels() == 2 && (size & 1) ? 1 : 0};
  const q7::TDecodeResult r = q7::DecodeFile(*reader, *writer, *decoder, settings);
  const std::uint32_t headBytes = writer->HeaderBytes();
  writer->CloseFile();

  for (const q7::TBandControl& control : decoder->Controls)
    if (!std::isfinite(control.GetControlVoltage())) __builtin_trap();
  if (r.Status == q7::TDecodeStatus::Done &&
      (output.Size() != headBytes + r.BytesRead + writer->TrailingBytes() ||
       r.BytesRead > reader->AvailableDataBytes()))
    __builtin_trap();
  (void)q7::DecodeWarnings(r);
  return 0;
}
