#pragma once
// Doubles of the engine services for the server object fuzz targets.

// Installs the system object and starts the server (once).
void FuzzStartServer();
