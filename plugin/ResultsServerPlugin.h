#pragma once
// The plug-in object the host creates: it turns the host's calls into server
// start and stop, session resets and scoring captures. It holds no data; all
// state belongs to the library load (PluginModule). Called on the host's thread.
#include "host/InternalsPluginV3.h"

namespace circuitcast {

class ResultsServerPlugin final : public InternalsPluginV3 {
 public:
  ResultsServerPlugin() = default;
  ~ResultsServerPlugin() = default;

  // PluginObject
  void* CIRCUITCAST_HOSTCALL DeletingDestructor(unsigned flags) override;
  void CIRCUITCAST_HOSTCALL DestroyRequest() override;
  PluginObjectInfo* CIRCUITCAST_HOSTCALL GetInfo() override;
  std::int32_t CIRCUITCAST_HOSTCALL GetPropertyCount() override;
  PluginProperty* CIRCUITCAST_HOSTCALL GetPropertyByName(const char* name) override;
  PluginProperty* CIRCUITCAST_HOSTCALL GetPropertyByIndex(std::int32_t index) override;

  // InternalsPlugin
  void CIRCUITCAST_HOSTCALL OnGameStartup() override;
  void CIRCUITCAST_HOSTCALL OnGameShutdown() override;
  void CIRCUITCAST_HOSTCALL OnEnterRealtime() override;
  void CIRCUITCAST_HOSTCALL OnExitRealtime() override;
  bool CIRCUITCAST_HOSTCALL WantsTelemetry() override;
  void CIRCUITCAST_HOSTCALL OnTelemetryV1(const TelemetryReportV1& report) override;
  bool CIRCUITCAST_HOSTCALL WantsGraphics() override;
  void CIRCUITCAST_HOSTCALL OnGraphicsV1(const GraphicsReportV1& report) override;
  bool CIRCUITCAST_HOSTCALL HasHardwareInputs() override;
  void CIRCUITCAST_HOSTCALL OnHardwareUpdate(float frameTime) override;
  void CIRCUITCAST_HOSTCALL OnEnableHardware() override;
  void CIRCUITCAST_HOSTCALL OnDisableHardware() override;
  bool CIRCUITCAST_HOSTCALL QueryHardwareControl(const char* controlName, float& value) override;
  bool CIRCUITCAST_HOSTCALL QueryForceFeedback(float& value) override;
  bool CIRCUITCAST_HOSTCALL WantsScoring() override;
  void CIRCUITCAST_HOSTCALL OnScoringV1(const ScoringReportV1& report) override;
  void CIRCUITCAST_HOSTCALL OnSessionStarted() override;
  void CIRCUITCAST_HOSTCALL OnSessionEnded() override;

  // InternalsPluginV2
  void CIRCUITCAST_HOSTCALL OnTelemetryV2(const TelemetryReportV2& report) override;
  void CIRCUITCAST_HOSTCALL OnGraphicsV2(const GraphicsReportV2& report) override;
  void CIRCUITCAST_HOSTCALL OnScoringV2(const ScoringReportV2& report) override;

  // InternalsPluginV3
  bool CIRCUITCAST_HOSTCALL RequestCommentary(CommentaryRequest& request) override;
};

}  // namespace circuitcast
