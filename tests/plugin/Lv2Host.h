#pragma once

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// A minimal lilv host: the world with every bundle on LV2_PATH (the build
// tree's bundle when LV2_PATH is unset), and owning handles for its nodes.

namespace q7::test {

inline constexpr const char* kMonoUri = "http://q7audiodecoder.example.org/lv2/decoder#mono";
inline constexpr const char* kStereoUri = "http://q7audiodecoder.example.org/lv2/decoder#stereo";

struct TNodeFree {
  void operator()(LilvNode* n) const { lilv_node_free(n); }
};
using TNode = std::unique_ptr<LilvNode, TNodeFree>;

struct TInstanceFree {
  void operator()(LilvInstance* i) const { lilv_instance_free(i); }
};
using TInstance = std::unique_ptr<LilvInstance, TInstanceFree>;

class TLv2World {
 public:
  TLv2World() {
    setenv("LV2_PATH", Q7_LV2_BUILD_DIR ":/usr/lib/lv2", 0);
    lilv_world_load_all(FWorld);
  }
  ~TLv2World() { lilv_world_free(FWorld); }
  TLv2World(const TLv2World&) = delete;
  TLv2World& operator=(const TLv2World&) = delete;

  TNode Uri(const std::string& uri) const { return TNode(lilv_new_uri(FWorld, uri.c_str())); }

  const LilvPlugin* Plugin(const char* uri) const {
    const TNode node = Uri(uri);
    return lilv_plugins_get_by_uri(lilv_world_get_all_plugins(FWorld), node.get());
  }

  LilvWorld* World() const { return FWorld; }

  // A URID map as hosts offer it: one number per URI, the same each time.
  LV2_URID_Map& Map() const { return FMap; }

 private:
  static LV2_URID MapUri(LV2_URID_Map_Handle handle, const char* uri) {
    auto& uris = *static_cast<std::vector<std::string>*>(handle);
    const auto it = std::find(uris.begin(), uris.end(), uri);
    if (it != uris.end()) return static_cast<LV2_URID>(it - uris.begin() + 1);
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
  }

  LilvWorld* FWorld = lilv_world_new();
  mutable std::vector<std::string> FUris;
  mutable LV2_URID_Map FMap{&FUris, MapUri};
};

}  // namespace q7::test
