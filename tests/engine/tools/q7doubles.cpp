// The engine's 64-bit outputs on the edge signals, as raw doubles, so that
// two builds (another processor, another compiler) can be compared byte for
// byte. The signals are written once and read by both, so that the
// comparison does not hang on the C library's sin and pow.
//
//   q7doubles signals DIR      writes DIR/<case>.in (left, right interleaved)
//   q7doubles decode IN OUT [PART,...]
//                              decodes IN/<case>.in into OUT/<case>.out
//                              (output left, right or debug, interleaved);
//                              with parts, only the cases whose name holds one
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "EdgeSignals.h"
#include "Q7calc.h"
#include "X87Precision.h"

namespace {

std::string Name(const q7::edge::TCase& c) {
  return std::string(c.name) + "_" + std::to_string(c.rate) + "_" + std::to_string(c.channels) + "ch_debug" +
         std::to_string(c.debug) + "_level" + std::to_string(static_cast<int>(-c.levelDb * 10));
}

bool Write(const std::string& path, const std::vector<double>& v) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(double)));
  return static_cast<bool>(out);
}

bool Read(const std::string& path, std::vector<double>& v) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const auto bytes = static_cast<std::size_t>(in.tellg());
  v.resize(bytes / sizeof(double));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(double)));
  return static_cast<bool>(in);
}

int Signals(const std::string& dir) {
  for (const auto& c : q7::edge::Cases()) {
    const q7::edge::TSignal s = q7::edge::MakeSignal(c);
    std::vector<double> v(2 * s.left.size());
    for (std::size_t i = 0; i < s.left.size(); ++i) {
      v[2 * i] = s.left[i];
      v[2 * i + 1] = s.right[i];
    }
    if (!Write(dir + "/" + Name(c) + ".in", v)) {
      std::cerr << "q7doubles: cannot write " << dir << "/" << Name(c) << ".in\n";
      return 1;
    }
  }
  return 0;
}

bool Selected(const std::string& name, const std::string& parts) {
  if (parts.empty()) return true;
  for (std::size_t from = 0; from <= parts.size();) {
    const std::size_t comma = std::min(parts.find(',', from), parts.size());
    if (comma > from && name.find(parts.substr(from, comma - from)) != std::string::npos) return true;
    from = comma + 1;
  }
  return false;
}

int Decode(const std::string& from, const std::string& to, const std::string& parts) {
  for (const auto& c : q7::edge::Cases()) {
    if (!Selected(Name(c), parts)) continue;
    std::vector<double> in;
    if (!Read(from + "/" + Name(c) + ".in", in)) {
      std::cerr << "q7doubles: cannot read " << from << "/" << Name(c) << ".in\n";
      return 1;
    }
    const std::size_t frames = in.size() / 2;
    std::vector<double> left(frames), right(frames), outL(frames), outR(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      left[i] = in[2 * i];
      right[i] = in[2 * i + 1];
    }
    q7::TQ7Calc calc;
    calc.SetLevel(c.levelDb);
    if (!calc.Setup(c.rate, c.channels, c.debug)) return 1;
    for (std::size_t pos = 0; pos < frames;) {
      const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(q7::TQ7Calc::kMaxBlockFrames, frames - pos));
      calc.Process({left.data() + pos, n}, {right.data() + pos, n}, {outL.data() + pos, n},
                   {outR.data() + pos, n}, n);
      pos += n;
    }
    std::vector<double> out(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
      out[2 * i] = outL[i];
      out[2 * i + 1] = outR[i];
    }
    if (!Write(to + "/" + Name(c) + ".out", out)) {
      std::cerr << "q7doubles: cannot write " << to << "/" << Name(c) << ".out\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  q7::PinX87Precision();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "signals") return Signals(args[1]);
  if ((args.size() == 3 || args.size() == 4) && args[0] == "decode")
    return Decode(args[1], args[2], args.size() == 4 ? args[3] : "");
  std::cerr << "usage: q7doubles signals DIR | q7doubles decode IN OUT [PART,...]\n";
  return 2;
}
