#pragma once

#include "LanePairOps.h"

// The vector kernels' filters and feedback loops compiled for two AVX2
// registers taken as one of eight lanes, in q7::avx2pair: two channels'
// bands side by side, as the AVX-512 kernel holds them in one register.

#define Q7_TARGET avx2pair
#include "ChannelLanes-inl.h"
#undef Q7_TARGET
