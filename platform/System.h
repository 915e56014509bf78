#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// What q7dec asks of the system beyond reading and writing files, one source
// per system; paths are UTF-8 everywhere.

namespace q7 {

// The command line as UTF-8 words (Windows hands it over in UTF-16).
class TArguments {
 public:
  TArguments(int argc, char** argv);
  int Count() const { return static_cast<int>(FWords.size()); }
  char** Values() { return FPointers.data(); }

 private:
  std::vector<std::string> FWords;
  std::vector<char*> FPointers;
};

// Standard input and output carry bytes unchanged (no line-end translation);
// a console shows the UTF-8 messages.
void UseBinaryStandardStreams();
bool IsTerminal(int fd);
// The device that takes bytes and keeps nothing: its name, and a descriptor
// open for writing to it (-1 with errno).
const char* NullDevicePath();
int OpenNullDevice();

// Anything at path, a dangling symlink included.
bool PathExists(const std::string& path);
std::optional<std::uint64_t> FileSizeAt(const std::string& path);
bool IsFolder(const std::string& path);
// 0 or the errno of the failure.
int MakeFolder(const std::string& path);
// 0 when files can be created in the folder, else the errno.
int CanCreateIn(const std::string& folder);

// The current folder; empty when it cannot be told (removed, or no access).
std::string WorkingFolder();
// path made absolute against the current folder, without following links
// and with "." and empty components left out.
std::string AbsolutePath(const std::string& path);

// The names in a folder ("." and ".." left out), unsorted; empty when it
// cannot be read.
std::vector<std::string> FolderNames(const std::string& folder);

std::string HostName();
long ProcessId();
std::tm UtcTime(std::time_t time);

}  // namespace q7
