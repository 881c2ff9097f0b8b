#pragma once
// Describes the Circuitcast plug-in object to the host and creates it. One
// static instance lives from the library's load to its unload; the host only
// borrows it.
#include "host/PluginObjectInfo.h"

namespace circuitcast {

/// Name of the plug-in as GetPluginName reports it.
extern const char kPluginNameText[];

class ResultsServerPluginInfo final : public PluginObjectInfo {
 public:
  static constexpr unsigned kVersion = 3;

  ResultsServerPluginInfo();
  ~ResultsServerPluginInfo() = default;

  /// The static instance is never freed by the host: this only returns it.
  void* CIRCUITCAST_HOSTCALL DeletingDestructor(unsigned flags) override;
  const char* CIRCUITCAST_HOSTCALL GetName() override;
  const char* CIRCUITCAST_HOSTCALL GetFullName() override;
  const char* CIRCUITCAST_HOSTCALL GetDescription() override;
  unsigned CIRCUITCAST_HOSTCALL GetType() override;
  const char* CIRCUITCAST_HOSTCALL GetSubType() override;
  unsigned CIRCUITCAST_HOSTCALL GetVersion() override;
  PluginObject* CIRCUITCAST_HOSTCALL Create() override;

  static ResultsServerPluginInfo& Instance();

 private:
  char fullName_[128];
};

}  // namespace circuitcast
