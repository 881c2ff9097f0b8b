#pragma once
// The viewer's log of its connections, "Circuitcast.log" in the current
// directory: what the results client and the relay server report, one text per
// call, each prefixed "CLIENT: ". The file is opened, appended and closed for
// every text so that nothing is lost when the program ends abruptly. Texts carry
// their own line ends. User-interface thread only.
#include <wx/string.h>

namespace circuitcast {

class ViewerLog {
 public:
  /// Appends "CLIENT: " and `text`; a file that cannot be opened loses the line.
  static void Write(const wxString& text);
};

}  // namespace circuitcast
