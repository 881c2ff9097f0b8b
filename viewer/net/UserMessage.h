#pragma once
// Modal message boxes of the viewer ("ERROR", "WARNING", "About"): an OK button,
// centred, no parent. Every box the client and the frame show goes through here
// so that tests running under a virtual X server, where nobody can press OK,
// can record the texts instead. User-interface thread only.
#include <wx/string.h>

#include <functional>

namespace circuitcast {

class UserMessage {
 public:
  using Handler = std::function<void(const wxString& text, const wxString& caption)>;

  /// Shows the box and returns when it is dismissed, or hands the texts to the
  /// installed handler.
  static void Show(const wxString& text, const wxString& caption);

  /// Replaces the box with `handler` (an empty one restores the box).
  static void SetHandler(Handler handler);
};

}  // namespace circuitcast
