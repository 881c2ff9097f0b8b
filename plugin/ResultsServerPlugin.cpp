/*
 * Forwards the host's calls to the one PluginModule of this library load: game start-up starts the
 * results server, game shut-down and the destroy request both go to PluginModule::Shutdown,
 * session start and end reset the snapshot, and V2 scoring reports are captured. Every other call
 * is declined or ignored.
 */
#include "ResultsServerPlugin.h"

#include "PluginModule.h"
#include "ResultsServerPluginInfo.h"

namespace circuitcast {

// Bit 0 of `flags` set frees the object with delete; otherwise only the destructor runs and the
// storage stays. Either way the returned pointer is `this`.
void* ResultsServerPlugin::DeletingDestructor(unsigned flags) {
  if (flags & 1u) {
    delete this;
  } else {
    this->~ResultsServerPlugin();
  }
  return this;
}

// Through the object's own table, as the host would call it.
void ResultsServerPlugin::DestroyRequest() { static_cast<InternalsPlugin*>(this)->OnGameShutdown(); }

PluginObjectInfo* ResultsServerPlugin::GetInfo() { return &ResultsServerPluginInfo::Instance(); }
std::int32_t ResultsServerPlugin::GetPropertyCount() { return 0; }
PluginProperty* ResultsServerPlugin::GetPropertyByName(const char*) { return nullptr; }
PluginProperty* ResultsServerPlugin::GetPropertyByIndex(std::int32_t) { return nullptr; }

// The host does not learn whether the listener came up; the log tells.
void ResultsServerPlugin::OnGameStartup() { PluginModule::Instance().Server().Start(); }
// The first call stops the server; later calls, such as the destroy request, only join threads a
// bounded stop left behind.
void ResultsServerPlugin::OnGameShutdown() { PluginModule::Instance().Shutdown(); }

void ResultsServerPlugin::OnEnterRealtime() {}
void ResultsServerPlugin::OnExitRealtime() {}
bool ResultsServerPlugin::WantsTelemetry() { return false; }
void ResultsServerPlugin::OnTelemetryV1(const TelemetryReportV1&) {}
bool ResultsServerPlugin::WantsGraphics() { return false; }
void ResultsServerPlugin::OnGraphicsV1(const GraphicsReportV1&) {}
bool ResultsServerPlugin::HasHardwareInputs() { return false; }
void ResultsServerPlugin::OnHardwareUpdate(float) {}
void ResultsServerPlugin::OnEnableHardware() {}
void ResultsServerPlugin::OnDisableHardware() {}
bool ResultsServerPlugin::QueryHardwareControl(const char*, float&) { return false; }
bool ResultsServerPlugin::QueryForceFeedback(float&) { return false; }
// Only scoring is asked for, and OnScoringV2 is the one report passed on to the server.
bool ResultsServerPlugin::WantsScoring() { return true; }
void ResultsServerPlugin::OnScoringV1(const ScoringReportV1&) {}

// A start marks the reset as a change; an end resets without marking.
void ResultsServerPlugin::OnSessionStarted() { PluginModule::Instance().Server().ResetSession(true); }
void ResultsServerPlugin::OnSessionEnded() { PluginModule::Instance().Server().ResetSession(false); }

void ResultsServerPlugin::OnTelemetryV2(const TelemetryReportV2&) {}
void ResultsServerPlugin::OnGraphicsV2(const GraphicsReportV2&) {}
void ResultsServerPlugin::OnScoringV2(const ScoringReportV2& report) {
  PluginModule::Instance().Server().CaptureScoring(report);
}

bool ResultsServerPlugin::RequestCommentary(CommentaryRequest&) { return false; }

}  // namespace circuitcast
