/*
 * Drives one plug-in library through the host side of the plug-in interface. Load resolves the
 * four exports, checks the first info object and creates the plug-in object. The event methods
 * forward to that object only while one exists, and Unload tears it down before closing the
 * library. shutdownDone_ links GameShutdown and Unload so that the object is told of shut-down
 * once.
 */
#include "PluginHost.h"

#include <cstring>

namespace circuitcast {

bool PluginHost::Load(const std::string& path, std::string& error) {
  // A second Load first releases the previous object and library.
  Unload();
  if (!library_.Open(path, error)) {
    error = "cannot load " + path + ": " + error;
    return false;
  }
  const auto getName = reinterpret_cast<GetPluginNameFunction>(library_.Symbol(kGetPluginNameExport));
  const auto getVersion = reinterpret_cast<GetPluginVersionFunction>(library_.Symbol(kGetPluginVersionExport));
  const auto getCount = reinterpret_cast<GetPluginObjectCountFunction>(library_.Symbol(kGetPluginObjectCountExport));
  const auto getInfo = reinterpret_cast<GetPluginObjectInfoFunction>(library_.Symbol(kGetPluginObjectInfoExport));
  // Only the first missing export, in this order, is named, even when several are absent.
  const char* missing = !getName      ? kGetPluginNameExport
                        : !getVersion ? kGetPluginVersionExport
                        : !getCount   ? kGetPluginObjectCountExport
                        : !getInfo    ? kGetPluginObjectInfoExport
                                      : nullptr;
  // Each later failure closes the library, so a false return leaves no plug-in code loaded.
  auto fail = [&](const std::string& why) {
    error = path + ": " + why;
    library_.Close();
    return false;
  };
  if (missing) return fail(std::string("export ") + missing + " is missing");

  const char* name = getName();
  pluginName_ = name ? name : "";
  // Only object 0 is used, so one object is enough.
  if (getCount() < 1) return fail("the library offers no plug-in object");
  PluginObjectInfo* info = getInfo(0);
  if (!info) return fail("GetPluginObjectInfo(0) returned no info object");
  if (info->GetType() != kInternalsPluginType)
    return fail("object type " + std::to_string(info->GetType()) + " is not an internals plug-in");
  const char* subtype = info->GetSubType();
  if (!subtype || std::strcmp(subtype, "Internals") != 0) return fail("object subtype is not \"Internals\"");
  // Scoring reports of the second record version need interface version 2 or later.
  if (info->GetVersion() < 2) return fail("interface version " + std::to_string(info->GetVersion()) + " is too old");
  const char* fullName = info->GetFullName();
  objectName_ = fullName ? fullName : "";

  PluginObject* object = info->Create();
  if (!object) return fail("the info object created no plug-in object");
  // The info object's type and version say the object implements the internals interface.
  plugin_ = static_cast<InternalsPluginV3*>(static_cast<InternalsPlugin*>(object));
  // WantsScoring is asked once here; Scoring then uses this cached answer for every report.
  wantsScoring_ = plugin_->WantsScoring();
  shutdownDone_ = false;
  return true;
}

void PluginHost::GameStartup() {
  if (plugin_) plugin_->OnGameStartup();
}

void PluginHost::SessionStarted() {
  if (plugin_) plugin_->OnSessionStarted();
}

void PluginHost::Scoring(const ScoringReportV2& report) {
  if (plugin_ && wantsScoring_) plugin_->OnScoringV2(report);
}

void PluginHost::SessionEnded() {
  if (plugin_) plugin_->OnSessionEnded();
}

void PluginHost::GameShutdown() {
  if (plugin_) plugin_->OnGameShutdown();
  // Set even when no object is loaded, so the next Unload skips OnGameShutdown.
  shutdownDone_ = true;
}

void PluginHost::Unload() {
  if (plugin_) {
    if (!shutdownDone_) plugin_->OnGameShutdown();
    // Destroy request first, then the object deletes itself through its own slot, then the pointer
    // is cleared so the event methods do nothing.
    plugin_->DestroyRequest();
    plugin_->DeletingDestructor(1);
    plugin_ = nullptr;
  }
  // The library is closed only after the object is gone, because the object's code lives in it.
  library_.Close();
}

}  // namespace circuitcast
