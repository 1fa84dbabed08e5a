#pragma once
// The GL call log's layer over the entry-point table.
#include <GL/gl.h>

// The name of a capability of glEnable and glDisable, or "Unknown".
const char* gfGLCapName(GLenum cap);
// After the table is bound again: while the layer is in, every entry that
// holds a real function is saved and given its wrapper.
void gfGLLogFollowTable();
// Forgets the saved functions (the library is gone).
void gfGLLogClearSaved();
// The layer state: the last flag of mfSwitchGLLog.
int gfGLLogLayer();
// The logging wrapper of an entry.
void* gfGLLogWrapper(int entry);
