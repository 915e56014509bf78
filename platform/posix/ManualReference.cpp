/*
 * Points --help readers on POSIX systems at the q7dec manual page.
 */
#include "platform/ManualReference.h"

namespace q7 {

std::string_view ManualReference() { return "q7dec(1)"; }

}  // namespace q7
