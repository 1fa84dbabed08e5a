#pragma once
// The physics an object's move runs, by move type (the server physics).
class CSObject;

void RunObjectPhysics(CSObject* obj);
// Runs the think when due; false when the object was freed by it.
bool RunObjectThink(CSObject* obj);
