#pragma once

// The vector kernels' arithmetic compiled for AVX-512, in q7::avx512: two
// channels' bands in eight lanes for the filters and the feedback loops
// (ChannelLanes-inl.h and what it brings).

#define Q7_TARGET avx512
#include "ChannelLanes-inl.h"
#undef Q7_TARGET
