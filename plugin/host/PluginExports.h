#pragma once
// The four functions a plug-in library exports, by undecorated name, so the
// host can find its object types. Hosts look them up by these names.
#include "PluginObjectInfo.h"

// Marks the four exports visible; everything else in the library stays hidden.
// A platform whose libraries export differently defines it in its build: the
// Windows builds export through the export table, with the C calling convention
// (so 32-bit names stay undecorated and the caller pops the argument).
#ifndef CIRCUITCAST_PLUGIN_EXPORT
#define CIRCUITCAST_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

namespace circuitcast {

using GetPluginNameFunction = const char* (*)();
using GetPluginVersionFunction = unsigned (*)();
using GetPluginObjectCountFunction = unsigned (*)();
using GetPluginObjectInfoFunction = PluginObjectInfo* (*)(unsigned index);

constexpr const char* kGetPluginNameExport = "GetPluginName";
constexpr const char* kGetPluginVersionExport = "GetPluginVersion";
constexpr const char* kGetPluginObjectCountExport = "GetPluginObjectCount";
constexpr const char* kGetPluginObjectInfoExport = "GetPluginObjectInfo";

/// Object type of an internals plug-in as PluginObjectInfo::GetType reports it.
constexpr unsigned kInternalsPluginType = 9;

}  // namespace circuitcast
