// The desktop program from its start to its end, once the application object exists: start-up
// from the program folder, the main window maximised with its start-up notice, the event loop,
// and the socket layer closed at the end.
#pragma once

#include <string>

namespace orvalis::qt {

// Returns the program's exit status: 1 when a start-up check failed (its message was shown and no
// window opened), else the event loop's.
int Esegui_Orvalis(const std::string& Cartella_Programma);

} // namespace orvalis::qt
