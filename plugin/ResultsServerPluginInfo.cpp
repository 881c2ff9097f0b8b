/*
 * Answers the host's questions about the one plug-in object type through a single file-scope
 * instance that Instance returns. The name, description, type, subtype and version are fixed
 * values. Create builds a new ResultsServerPlugin each time it is called.
 */
#include "ResultsServerPluginInfo.h"

#include <cstdio>
#include <new>

#include "ResultsServerPlugin.h"
#include "host/PluginExports.h"

namespace circuitcast {

const char kPluginNameText[] = "CircuitcastPlugin - 2007.09.18";

namespace {
constexpr const char* kShortName = "CircuitcastPlugin";
ResultsServerPluginInfo g_info;
}  // namespace

ResultsServerPluginInfo& ResultsServerPluginInfo::Instance() { return g_info; }

ResultsServerPluginInfo::ResultsServerPluginInfo() {
  // snprintf cuts the joined text to 127 characters and always terminates it, so GetFullName
  // returns a bounded string.
  std::snprintf(fullName_, sizeof fullName_, "%s - %s", kPluginNameText, kShortName);
}

void* ResultsServerPluginInfo::DeletingDestructor(unsigned /*flags*/) { return this; }
const char* ResultsServerPluginInfo::GetName() { return kShortName; }
const char* ResultsServerPluginInfo::GetFullName() { return fullName_; }
const char* ResultsServerPluginInfo::GetDescription() { return "Circuitcast Server Plugin"; }
unsigned ResultsServerPluginInfo::GetType() { return kInternalsPluginType; }
const char* ResultsServerPluginInfo::GetSubType() { return "Internals"; }
unsigned ResultsServerPluginInfo::GetVersion() { return kVersion; }

// The nothrow form yields null instead of throwing when allocation fails, so no exception reaches
// the host's call.
PluginObject* ResultsServerPluginInfo::Create() { return new (std::nothrow) ResultsServerPlugin(); }

}  // namespace circuitcast
