/*
 * Keeps one handler in a function-local static; Show passes texts to it when one is set, else
 * shows a centred OK box.
 */
#include "UserMessage.h"

#include <wx/msgdlg.h>

#include <utility>

namespace circuitcast {

namespace {
UserMessage::Handler& InstalledHandler() {
  static UserMessage::Handler handler;
  return handler;
}
}  // namespace

void UserMessage::Show(const wxString& text, const wxString& caption) {
  // An empty std::function tests false.
  if (const Handler& handler = InstalledHandler()) {
    handler(text, caption);
    return;
  }
  wxMessageBox(text, caption, wxOK | wxCENTRE, nullptr);
}

void UserMessage::SetHandler(Handler handler) { InstalledHandler() = std::move(handler); }

}  // namespace circuitcast
