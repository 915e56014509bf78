/*
 * Holds the out-of-line pieces behind Pow10.h: a reference 10^x taken from the C library, and the
 * long double tables of pow10_detail. The reference goes through exp10l, which Pow10, Pow10Fast
 * and Pow10Slow's declared path never call, so it shares none of their arithmetic. Both tables are
 * constant arrays filled at compile time, so no construction order has to be kept.
 */
#include "Pow10.h"

#include <cmath>

// The constants come from scripts/gen_pow10_tables.py.

namespace q7 {

// exp10l computes in long double with whatever error the C library allows, and the cast then
// rounds that to the nearest double. Pow10 rounds to double from a correctly rounded extended
// value instead, so the two can differ in the last bit. exp10l is a GNU extension, not standard
// C++, so this line needs a C library that provides it.
double Pow10Reference(const long double x) { return static_cast<double>(exp10l(x)); }

namespace pow10_detail {

// Each entry is written as a 64-bit hex significand scaled by 2^-63. An x87 extended value
// therefore holds all 64 bits exactly, with no decimal-to-binary rounding in the literal.
// Pow10Fast reads it at index n - kTableFirst.
const long double kExp2Table[128] = {
    0x8000000000000000p-63L, 0x80b1ed4fd999ab6cp-63L, 0x8164d1f3bc030773p-63L, 0x8218af4373fc25ecp-63L,
    0x82cd8698ac2ba1d7p-63L, 0x8383594eefb6ee37p-63L, 0x843a28c3acde4046p-63L, 0x84f1f656379c1a29p-63L,
    0x85aac367cc487b15p-63L, 0x8664915b923fba04p-63L, 0x871f61969e8d1010p-63L, 0x87db357ff698d792p-63L,
    0x88980e8092da8527p-63L, 0x8955ee03618e5fddp-63L, 0x8a14d575496efd9ap-63L, 0x8ad4c6452c728924p-63L,
    0x8b95c1e3ea8bd6e7p-63L, 0x8c57c9c4646f4ddep-63L, 0x8d1adf5b7e5ba9e6p-63L, 0x8ddf042022e69cd6p-63L,
    0x8ea4398b45cd53c0p-63L, 0x8f6a8117e6c8e5c4p-63L, 0x9031dc431466b1dcp-63L, 0x90fa4c8beee4b12bp-63L,
    0x91c3d373ab11c336p-63L, 0x928e727d9531f9acp-63L, 0x935a2b2f13e6e92cp-63L, 0x9426ff0fab1c04b6p-63L,
    0x94f4efa8fef70961p-63L, 0x95c3fe86d6cc7fefp-63L, 0x96942d3720185a00p-63L, 0x97657d49f17ab08ep-63L,
    0x9837f0518db8a96fp-63L, 0x990b87e266c189aap-63L, 0x99e0459320b7fa65p-63L, 0x9ab62afc94ff864ap-63L,
    0x9b8d39b9d54e5539p-63L, 0x9c6573682ec32c2dp-63L, 0x9d3ed9a72cffb751p-63L, 0x9e196e189d472420p-63L,
    0x9ef5326091a111aep-63L, 0x9fd228256400dd06p-63L, 0xa0b0510fb9714fc2p-63L, 0xa18faeca8544b6e4p-63L,
    0xa27043030c496819p-63L, 0xa3520f68e802bb93p-63L, 0xa43515ae09e6809ep-63L, 0xa5195786be9ef339p-63L,
    0xa5fed6a9b15138eap-63L, 0xa6e594cfeee86b1ep-63L, 0xa7cd93b4e965356ap-63L, 0xa8b6d5167b320e09p-63L,
    0xa9a15ab4ea7c0ef8p-63L, 0xaa8d2652ec907629p-63L, 0xab7a39b5a93ed337p-63L, 0xac6896a4be3fe929p-63L,
    0xad583eea42a14ac6p-63L, 0xae493452ca35b80ep-63L, 0xaf3b78ad690a4375p-63L, 0xb02f0dcbb6e04584p-63L,
    0xb123f581d2ac2590p-63L, 0xb21a31a66618fe3bp-63L, 0xb311c412a9112489p-63L, 0xb40aaea2654b9841p-63L,
    0xb504f333f9de6484p-63L, 0xb60093a85ed5f76cp-63L, 0xb6fd91e328d17791p-63L, 0xb7fbefca8ca41e7cp-63L,
    0xb8fbaf4762fb9ee9p-63L, 0xb9fcd2452c0b9debp-63L, 0xbaff5ab2133e45fbp-63L, 0xbc034a7ef2e9fb0dp-63L,
    0xbd08a39f580c36bfp-63L, 0xbe0f6809860993e2p-63L, 0xbf1799b67a731083p-63L, 0xc0213aa1f0d08db0p-63L,
    0xc12c4cca66709456p-63L, 0xc238d2311e3d6673p-63L, 0xc346ccda24976407p-63L, 0xc4563ecc5334cb33p-63L,
    0xc5672a115506daddp-63L, 0xc67990b5aa245f79p-63L, 0xc78d74c8abb9b15dp-63L, 0xc8a2d85c8ffe2c45p-63L,
    0xc9b9bd866e2f27a3p-63L, 0xcad2265e4290774ep-63L, 0xcbec14fef2727c5dp-63L, 0xcd078b86503dcdd2p-63L,
    0xce248c151f8480e4p-63L, 0xcf4318cf191918c1p-63L, 0xd06333daef2b2595p-63L, 0xd184df6251699ac6p-63L,
    0xd2a81d91f12ae45ap-63L, 0xd3ccf099859ac379p-63L, 0xd4f35aabcfedfa1fp-63L, 0xd61b5dfe9f9bce07p-63L,
    0xd744fccad69d6af4p-63L, 0xd870394c6db32c84p-63L, 0xd99d15c278afd7b6p-63L, 0xdacb946f2ac9cc72p-63L,
    0xdbfbb797daf23755p-63L, 0xdd2d818508324c20p-63L, 0xde60f4825e0e9124p-63L, 0xdf9612deb8f04420p-63L,
    0xe0ccdeec2a94e111p-63L, 0xe2055afffe83d369p-63L, 0xe33f8972be8a5a51p-63L, 0xe47b6ca0373da88dp-63L,
    0xe5b906e77c8348a8p-63L, 0xe6f85aaaee1fce22p-63L, 0xe8396a503c4bdc68p-63L, 0xe97c38406c4f8c57p-63L,
    0xeac0c6e7dd24392fp-63L, 0xec0718b64c1cbddcp-63L, 0xed4f301ed9942b84p-63L, 0xee990f980da3025bp-63L,
    0xefe4b99bdcdaf5cbp-63L, 0xf13230a7ad094509p-63L, 0xf281773c59ffb13ap-63L, 0xf3d28fde3a641a5bp-63L,
    0xf5257d152486cc2cp-63L, 0xf67a416c733f846ep-63L, 0xf7d0df730ad13bb9p-63L, 0xf92959bb5dd4ba74p-63L,
    0xfa83b2db722a033ap-63L, 0xfbdfed6ce5f09c49p-63L, 0xfd3e0c0cf486c175p-63L, 0xfe9e115c7b8f884cp-63L,
};

// Entry k is exactly 2^(k - 16), so index 16 holds 1 and the table runs from 2^-16 to 2^15. Powers
// of two are exact in any binary floating type.
const long double kPow2Table[32] = {
    0x1p-16L, 0x1p-15L, 0x1p-14L, 0x1p-13L, 0x1p-12L, 0x1p-11L, 0x1p-10L, 0x1p-9L,
    0x1p-8L, 0x1p-7L, 0x1p-6L, 0x1p-5L, 0x1p-4L, 0x1p-3L, 0x1p-2L, 0x1p-1L,
    0x1p+0L, 0x1p+1L, 0x1p+2L, 0x1p+3L, 0x1p+4L, 0x1p+5L, 0x1p+6L, 0x1p+7L,
    0x1p+8L, 0x1p+9L, 0x1p+10L, 0x1p+11L, 0x1p+12L, 0x1p+13L, 0x1p+14L, 0x1p+15L,
};

}  // namespace pow10_detail
}  // namespace q7
