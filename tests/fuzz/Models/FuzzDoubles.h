#pragma once
// The engine doubles the model fuzzers share.
class CSystemDriver;
class CModel;
struct SModelInfo;
CSystemDriver* FuzzSystem();
// Binds the system object and the services record to a models folder.
void FuzzSetUp(const char* modelsPath);
// The render core's state the skeletal draw reads: an open view and a batch;
// effectors for every skin name.
void FuzzRenderSetUp();
// Draws the model through slot 2 for an entity with the state and flags
// (bits 8-15 zone 0's byte, 16-23 the weapon bone; the model carries
// itself), then fills every listed element.
void FuzzDraw(CModel* model, SModelInfo* state, unsigned flags);
