#pragma once
// What the context files of the layer share with the window layer.
#include "Platform/DriverWindow/DriverWindowInternal.h"
#include "Platform/WGL/WGL.h"

// The pbuffer part of the layer (WGLPbuffer.cpp).
bool  WGLIsPbufferDC(HDC dc);
// A context was made on dc, sharing with sharedWith (or none).
void  WGLNoteContext(HDC dc, SDL_GLContext made, SDL_GLContext sharedWith);
// After a make-current on dc: a pbuffer's framebuffer is bound.
void  WGLBindPbuffer(HDC dc);
bool  WGLHasPbuffers();
void* WGLPbufferProc(const char* name);
