// Arbitrary bytes as a WAV file: header parse, the block loop to its end and
// the sample conversion of every block.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "PosixFile.h"
#include "SampleConversion.h"
#include "WavFileIn.h"
#include "WavFormat.h"

namespace {

// The reader takes a path, so every input goes through one scratch file.
class TScratchFile {
 public:
  TScratchFile() {
    std::string pattern = "/tmp/q7fuzz-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) ::close(fd);
    FPath = pattern;
  }
  ~TScratchFile() { ::unlink(FPath.c_str()); }
  bool Write(const std::uint8_t* data, const std::size_t size) const {
    const int fd = ::open(FPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = q7::WriteFully(fd, data, size) == size;
    ::close(fd);
    return ok;
  }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

struct TSamples {
  std::array<double, q7::WavBufferSize> Left, Right;
  std::array<std::uint8_t, q7::WavBufferSize> Out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const TScratchFile scratch;
  static const auto samples = std::make_unique<TSamples>();
  if (!scratch.Write(data, size)) return 0;

  const auto reader = std::make_unique<q7::TWavFileIn>();
  reader->Filename = scratch.Path();
  if (!reader->OpenFile() || reader->ReadHeader() != 0) return 0;

  const q7::TWavFormat format = q7::FormatOf(*reader);
  (void)q7::CheckWavFormat(format);
  (void)q7::WavParamsText(format);
  const q7::TSampleLayout layout{reader->BlockAlign(), reader->Channels(), reader->FormatTag()};

  bool eof = false;
  reader->OnEOFReached = [&eof] { eof = true; };
  while (!eof) {
    const std::uint32_t n = reader->ReadBlock();
    if (n > reader->BlockBytes() || n > q7::WavBufferSize) __builtin_trap();
    q7::BytesToSamples(layout, reader->Buffer(), n, samples->Left, samples->Right);
    q7::SamplesToBytes(layout, samples->Left, samples->Right, samples->Out, n);
  }
  return 0;
}
