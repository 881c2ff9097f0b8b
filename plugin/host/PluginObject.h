#pragma once
// Base of every object the host creates from a plug-in. Slots 0 to 5 of the
// plug-in object's virtual table; see PluginObjectInfo.h for the slot rules.
#include <cstdint>

#include "HostCall.h"
#include "HostRecords.h"

namespace circuitcast {

class PluginObjectInfo;

class PluginObject {
 public:
  /// Slot 0: the host's "deleting destructor" (bit 0 of `flags`: free the memory).
  virtual void* CIRCUITCAST_HOSTCALL DeletingDestructor(unsigned flags) = 0;
  /// The host asks the object to release what it holds before deleting it.
  virtual void CIRCUITCAST_HOSTCALL DestroyRequest() = 0;
  virtual PluginObjectInfo* CIRCUITCAST_HOSTCALL GetInfo() = 0;
  virtual std::int32_t CIRCUITCAST_HOSTCALL GetPropertyCount() = 0;
  virtual PluginProperty* CIRCUITCAST_HOSTCALL GetPropertyByName(const char* name) = 0;
  virtual PluginProperty* CIRCUITCAST_HOSTCALL GetPropertyByIndex(std::int32_t index) = 0;

 protected:
  PluginObject() = default;
  ~PluginObject() = default;
};

}  // namespace circuitcast
