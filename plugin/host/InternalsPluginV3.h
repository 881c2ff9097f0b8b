#pragma once
// Third version of the internals interface: the commentary request, slot 27.
// Plug-in objects of version 3 derive from this class.
#include "InternalsPluginV2.h"

namespace circuitcast {

class InternalsPluginV3 : public InternalsPluginV2 {
 public:
  /// True when the plug-in changed `request`.
  virtual bool CIRCUITCAST_HOSTCALL RequestCommentary(CommentaryRequest& request) = 0;

 protected:
  ~InternalsPluginV3() = default;
};

}  // namespace circuitcast
