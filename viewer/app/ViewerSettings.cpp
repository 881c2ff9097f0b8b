/*
 * Backs each setting with one key of a wxFileConfig. Getters fall back to the class defaults when
 * a key is missing, and the boolean and number getters also do so when the stored text does not
 * parse. Setters change only the in-memory configuration, and Save is the only way anything
 * reaches kFileName.
 */
#include "ViewerSettings.h"

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/wfstream.h>

namespace circuitcast {

namespace {
// The part before the slash is the group, giving [Options], [Interface] and [Relay] sections.
const char kLastUsedServer[] = "Options/LastUsedServer";
const char kShowVehicleNumber[] = "Options/ShowVehicleNumber";
const char kLayout[] = "Interface/Layout";
const char kWindowPos[] = "Interface/WindowPos";
const char kClassFilter[] = "Interface/ClassFilter";
const char kClassColumn[] = "Interface/ClassColumn";
const char kRelayWindowPos[] = "Relay/WindowPos";
const char kRelayPort[] = "Relay/Port";
const char kRelayMaxConnections[] = "Relay/MaxConnections";
}  // namespace

ViewerSettings::ViewerSettings() {
  if (wxFileName::FileExists(kFileName)) {
    // Read from a stream, the configuration has no file of its own: it is
    // written only by the save at exit.
    wxFileInputStream input(kFileName);
    // wxConvAuto detects the file's encoding, with or without a byte-order mark.
    config_ = std::make_unique<wxFileConfig>(input, wxConvAuto());
  } else {
    // Empty names make the toolkit derive the per-user and system-wide file names from the
    // application's name.
    config_ = std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString,
                                             wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE, wxConvAuto());
  }
  // Default per-user files are read when present but never written: the only
  // file this program writes is the one in the current directory.
  config_->DisableAutoSave();
}

ViewerSettings::~ViewerSettings() = default;

wxString ViewerSettings::LastUsedServer() const {
  return config_->Read(kLastUsedServer, wxString::Format("localhost:%d", kDefaultServerPort));
}

void ViewerSettings::SetLastUsedServer(const wxString& address) { config_->Write(kLastUsedServer, address); }

bool ViewerSettings::ShowVehicleNumber() const {
  bool numbers = kDefaultShowVehicleNumber;
  // Read returns false on a missing key or on text that is not a boolean; the default is then
  // assigned again rather than trusting what the failed read left behind.
  if (!config_->Read(kShowVehicleNumber, &numbers, kDefaultShowVehicleNumber)) numbers = kDefaultShowVehicleNumber;
  return numbers;
}

void ViewerSettings::SetShowVehicleNumber(bool numbers) { config_->Write(kShowVehicleNumber, numbers); }

// Exists, unlike Layout, tells a stored empty perspective apart from having no perspective at all.
bool ViewerSettings::HasLayout() const { return config_->Exists(kLayout); }

wxString ViewerSettings::Layout() const {
  wxString layout;
  config_->Read(kLayout, &layout);
  return layout;
}

void ViewerSettings::SetLayout(const wxString& perspective) { config_->Write(kLayout, perspective); }

std::string ViewerSettings::ClassFilter() const {
  wxString name;
  config_->Read(kClassFilter, &name);
  return name.ToStdString(wxConvUTF8);
}

void ViewerSettings::SetClassFilter(const std::string& carClass) {
  config_->Write(kClassFilter, wxString::FromUTF8(carClass));
}

bool ViewerSettings::ShowClassColumn() const {
  bool shown = kDefaultShowClassColumn;
  if (!config_->Read(kClassColumn, &shown, kDefaultShowClassColumn)) shown = kDefaultShowClassColumn;
  return shown;
}

void ViewerSettings::SetShowClassColumn(bool shown) { config_->Write(kClassColumn, shown); }

bool ViewerSettings::WindowPos(wxRect& rect) const {
  wxString text;
  if (!config_->Read(kWindowPos, &text)) return false;
  long values[4] = {0, 0, 0, 0};
  wxArrayString parts = wxSplit(text, ',');
  // For example "10,20,800,600" gives four parts, while "10,20,800" gives three and returns false
  // with rect untouched.
  if (parts.size() != 4) return false;
  // Each part is trimmed, so "10, 20" parses; a value outside ±100000 rejects the whole position
  // and keeps the int cast in range.
  for (int i = 0; i < 4; ++i)
    if (!parts[i].Trim(true).Trim(false).ToLong(&values[i]) || values[i] < -100000 || values[i] > 100000)
      return false;
  // Assigned only after all four values pass, so any failure leaves the caller's rect as it was.
  rect = wxRect(static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                static_cast<int>(values[3]));
  return true;
}

void ViewerSettings::SetWindowPos(const wxPoint& position, const wxSize& size) {
  config_->Write(kWindowPos,
                 wxString::Format("%d,%d,%d,%d", position.x, position.y, size.GetWidth(), size.GetHeight()));
}

void ViewerSettings::SetRelayWindowPos(const wxPoint& position) {
  config_->Write(kRelayWindowPos, wxString::Format("%d,%d", position.x, position.y));
}

std::uint16_t ViewerSettings::RelayPort() const {
  long value = 0;
  // A missing or non-numeric entry gives the default; a stored 65616 (65536 + 80) comes out below
  // as port 80.
  if (!config_->Read(kRelayPort, &value, static_cast<long>(kDefaultRelayPort))) return kDefaultRelayPort;
  // A port above 65535 keeps its low 16 bits, as the file has always been read.
  return static_cast<std::uint16_t>(value & 0xFFFF);
}

void ViewerSettings::SetRelayPort(std::uint16_t port) { config_->Write(kRelayPort, static_cast<long>(port)); }

std::int32_t ViewerSettings::RelayMaxConnections() const {
  long value = 0;
  // No range check: the stored number is returned as read, narrowed to 32 bits.
  if (!config_->Read(kRelayMaxConnections, &value, static_cast<long>(kDefaultRelayMaxConnections)))
    return kDefaultRelayMaxConnections;
  return static_cast<std::int32_t>(value);
}

void ViewerSettings::SetRelayMaxConnections(std::int32_t limit) {
  config_->Write(kRelayMaxConnections, static_cast<long>(limit));
}

bool ViewerSettings::Save() {
  // Opening the stream creates or empties kFileName; if that fails, the configuration is not
  // written and false is returned.
  wxFileOutputStream output(kFileName);
  return output.IsOk() && config_->Save(output, wxConvAuto());
}

}  // namespace circuitcast
