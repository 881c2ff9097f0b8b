#pragma once
// Describes one plug-in object type to the host and creates objects of it.
//
// The host calls these through the object's virtual table, so the slot order is
// the binary interface: slot 0 stands for the host compiler's deleting
// destructor, then the seven operations. No slot may be added, moved or
// overloaded. Called on the host's thread.
#include "HostCall.h"

namespace circuitcast {

class PluginObject;

class PluginObjectInfo {
 public:
  /// Slot 0: the host's "deleting destructor". Destroys the object, frees it when
  /// bit 0 of `flags` is set, and returns the object's address.
  virtual void* CIRCUITCAST_HOSTCALL DeletingDestructor(unsigned flags) = 0;
  virtual const char* CIRCUITCAST_HOSTCALL GetName() = 0;
  virtual const char* CIRCUITCAST_HOSTCALL GetFullName() = 0;
  virtual const char* CIRCUITCAST_HOSTCALL GetDescription() = 0;
  virtual unsigned CIRCUITCAST_HOSTCALL GetType() = 0;
  virtual const char* CIRCUITCAST_HOSTCALL GetSubType() = 0;
  virtual unsigned CIRCUITCAST_HOSTCALL GetVersion() = 0;
  /// A new plug-in object owned by the host (freed through its slot 0), or null.
  virtual PluginObject* CIRCUITCAST_HOSTCALL Create() = 0;

 protected:
  PluginObjectInfo() = default;
  ~PluginObjectInfo() = default;
};

}  // namespace circuitcast
