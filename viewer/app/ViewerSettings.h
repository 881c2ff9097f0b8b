#pragma once
// The viewer's settings file, "Circuitcast.ini" in the current directory, as
// typed values: each key has one getter that gives its default when the key is
// absent or unreadable, and one setter. Nothing reaches the file before Save.
// Owned by the main frame, which reads at construction and writes and saves at
// destruction; user-interface thread only.
#include <wx/fileconf.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <string>

namespace circuitcast {

class ViewerSettings {
 public:
  static constexpr const char* kFileName = "Circuitcast.ini";
  static constexpr int kDefaultServerPort = 34647;
  static constexpr std::uint16_t kDefaultRelayPort = 34400;
  static constexpr std::int32_t kDefaultRelayMaxConnections = 25;
  static constexpr bool kDefaultShowVehicleNumber = true;
  static constexpr bool kDefaultShowClassColumn = true;

  /// Reads the file when it exists; otherwise starts from the toolkit's
  /// per-user and system-wide files for this program, which are never written.
  ViewerSettings();
  ~ViewerSettings();
  ViewerSettings(const ViewerSettings&) = delete;
  ViewerSettings& operator=(const ViewerSettings&) = delete;

  /// "Options/LastUsedServer": host:port; "localhost:34647" by default.
  wxString LastUsedServer() const;
  void SetLastUsedServer(const wxString& address);

  /// "Options/ShowVehicleNumber": numbered discs (true) or outlines on the map.
  bool ShowVehicleNumber() const;
  void SetShowVehicleNumber(bool numbers);

  /// "Interface/Layout": the docking manager's perspective; HasLayout is false
  /// when there is none.
  bool HasLayout() const;
  wxString Layout() const;
  void SetLayout(const wxString& perspective);

  /// "Interface/ClassFilter": the class the standings show alone, UTF-8;
  /// "" (every class) by default.
  std::string ClassFilter() const;
  void SetClassFilter(const std::string& carClass);

  /// "Interface/ClassColumn": the standings' class column shows when the
  /// server names classes; true by default.
  bool ShowClassColumn() const;
  void SetShowClassColumn(bool shown);

  /// "Interface/WindowPos" (viewer): "x,y,width,height" of the frame; false
  /// when absent or not four numbers. "Relay/WindowPos" (relay console) is
  /// written for the record, never read back.
  bool WindowPos(wxRect& rect) const;
  void SetWindowPos(const wxPoint& position, const wxSize& size);
  void SetRelayWindowPos(const wxPoint& position);

  /// "Relay/Port": the low 16 bits of the stored number; 34400 by default.
  std::uint16_t RelayPort() const;
  void SetRelayPort(std::uint16_t port);

  /// "Relay/MaxConnections": 25 by default.
  std::int32_t RelayMaxConnections() const;
  void SetRelayMaxConnections(std::int32_t limit);

  /// Writes every group and key held, including those this run never touched,
  /// to kFileName; false when the file could not be written.
  bool Save();

 private:
  std::unique_ptr<wxFileConfig> config_;
};

}  // namespace circuitcast
