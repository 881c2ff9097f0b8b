#pragma once
// The simulator's "internals" plug-in interface, first version: slots 6 to 23.
// Called by the host on its own thread, one call at a time.
#include "HostRecords.h"
#include "PluginObject.h"

namespace circuitcast {

class InternalsPlugin : public PluginObject {
 public:
  virtual void CIRCUITCAST_HOSTCALL OnGameStartup() = 0;
  virtual void CIRCUITCAST_HOSTCALL OnGameShutdown() = 0;
  virtual void CIRCUITCAST_HOSTCALL OnEnterRealtime() = 0;
  virtual void CIRCUITCAST_HOSTCALL OnExitRealtime() = 0;
  virtual bool CIRCUITCAST_HOSTCALL WantsTelemetry() = 0;
  virtual void CIRCUITCAST_HOSTCALL OnTelemetryV1(const TelemetryReportV1& report) = 0;
  virtual bool CIRCUITCAST_HOSTCALL WantsGraphics() = 0;
  virtual void CIRCUITCAST_HOSTCALL OnGraphicsV1(const GraphicsReportV1& report) = 0;
  virtual bool CIRCUITCAST_HOSTCALL HasHardwareInputs() = 0;
  /// `frameTime` in seconds since the previous hardware update.
  virtual void CIRCUITCAST_HOSTCALL OnHardwareUpdate(float frameTime) = 0;
  virtual void CIRCUITCAST_HOSTCALL OnEnableHardware() = 0;
  virtual void CIRCUITCAST_HOSTCALL OnDisableHardware() = 0;
  /// True when the plug-in drives the named control; it then writes `value`.
  virtual bool CIRCUITCAST_HOSTCALL QueryHardwareControl(const char* controlName, float& value) = 0;
  virtual bool CIRCUITCAST_HOSTCALL QueryForceFeedback(float& value) = 0;
  virtual bool CIRCUITCAST_HOSTCALL WantsScoring() = 0;
  virtual void CIRCUITCAST_HOSTCALL OnScoringV1(const ScoringReportV1& report) = 0;
  virtual void CIRCUITCAST_HOSTCALL OnSessionStarted() = 0;
  virtual void CIRCUITCAST_HOSTCALL OnSessionEnded() = 0;

 protected:
  ~InternalsPlugin() = default;
};

}  // namespace circuitcast
