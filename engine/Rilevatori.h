// Connects the settings reader to the network engine: with automatic detection the settings get
// the system's DNS servers and the HELO and MAIL FROM values from here.
#pragma once

namespace orvalis {

// Installs the engine's detections into the settings reader; called once at start-up, before the
// settings are read.
void Installa_Rilevatori_Rete();

} // namespace orvalis
