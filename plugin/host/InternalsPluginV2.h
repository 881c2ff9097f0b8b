#pragma once
// Second version of the internals interface: the second record versions of the
// telemetry, graphics and scoring reports, slots 24 to 26.
#include "InternalsPlugin.h"
#include "ScoringReportV2.h"

namespace circuitcast {

class InternalsPluginV2 : public InternalsPlugin {
 public:
  virtual void CIRCUITCAST_HOSTCALL OnTelemetryV2(const TelemetryReportV2& report) = 0;
  virtual void CIRCUITCAST_HOSTCALL OnGraphicsV2(const GraphicsReportV2& report) = 0;
  /// The report and everything it points to are valid during the call only.
  virtual void CIRCUITCAST_HOSTCALL OnScoringV2(const ScoringReportV2& report) = 0;

 protected:
  ~InternalsPluginV2() = default;
};

}  // namespace circuitcast
