#pragma once
// The viewer's log: "Circuitcast.log" in the current directory, one text per
// call, each prefixed "CLIENT: ". The file is opened, appended and closed for
// every text so that nothing is lost when the program ends abruptly. Texts carry
// their own line ends. User-interface thread only (the client and the relay).
#include <wx/string.h>

namespace circuitcast {

/// Appends "CLIENT: " and `text` to the log; a file that cannot be opened loses the line.
void ClientLog(const wxString& text);

}  // namespace circuitcast
