#pragma once
// The engine doubles the model fuzzers share.
class CSystemDriver;
CSystemDriver* FuzzSystem();
// Binds the system object and the services record to a models folder.
void FuzzSetUp(const char* modelsPath);
