#pragma once
// Records the host passes to plug-in objects that Circuitcast never reads. The
// plug-in receives them only by reference, so their contents stay unknown here.
namespace circuitcast {

struct ScoringReportV1;     // scoring report, first record version
struct TelemetryReportV1;   // telemetry report, first record version
struct TelemetryReportV2;   // telemetry report, second record version
struct GraphicsReportV1;    // graphics report, first record version
struct GraphicsReportV2;    // graphics report, second record version
struct CommentaryRequest;   // what the host asks the commentary for
struct PluginProperty;      // a configurable property of a plug-in object

}  // namespace circuitcast
