/*
 * Allocates the buffers once without throwing; after a failure, a later call retries.
 */
#include "ChannelDecoder.h"

#include <new>

namespace q7 {

bool TChannelDecoder::Prepare() {
  if (!FBuffers) FBuffers.reset(new (std::nothrow) TChannelBuffers);
  return FBuffers != nullptr;
}

}  // namespace q7
