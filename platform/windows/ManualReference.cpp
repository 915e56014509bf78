#include "platform/ManualReference.h"

namespace q7 {

// The ZIP carries the manual page formatted as plain text.
std::string_view ManualReference() { return "q7dec.txt beside q7dec.exe"; }

}  // namespace q7
