// The library's four exports, by which the host finds the plug-in object type.
// They are the only symbols the library makes visible.
#include "ResultsServerPluginInfo.h"
#include "host/PluginExports.h"

#define CIRCUITCAST_EXPORT extern "C" CIRCUITCAST_PLUGIN_EXPORT

CIRCUITCAST_EXPORT const char* GetPluginName() { return circuitcast::kPluginNameText; }

CIRCUITCAST_EXPORT unsigned GetPluginVersion() { return 1; }

CIRCUITCAST_EXPORT unsigned GetPluginObjectCount() { return 1; }

CIRCUITCAST_EXPORT circuitcast::PluginObjectInfo* GetPluginObjectInfo(const unsigned index) {
  return index == 0 ? &circuitcast::ResultsServerPluginInfo::Instance() : nullptr;
}
