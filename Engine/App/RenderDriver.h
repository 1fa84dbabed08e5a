#pragma once
// Render driver binding: loads a render driver library by name, hands its
// constructor the engine services record, keeps the tables the driver writes
// back and opens its render object.
#include "Engine/App/EngineServices.h"

extern CRender3D* gpRender;     // the open render object, null without one (system block)

// Written back by the driver; valid while its library is loaded, else null.
extern int        (*gfnModelIndexForName)(const char* name);
extern CModel***    gpppModels;
extern int*         gpNumModels;
// The surface the last weapon trace hit, read by the render driver.
extern void*        gpHitSurface;
extern void*        gppCurModel;        // never read through
extern SEffector*** gpppEffectors;
extern int*         gpNumEffectors;

// The full name tried last: library, a dot, device (the driver sees it).
enum { MAX_RENDERDEVICE = 128 };
extern char gszRenderDeviceName[MAX_RENDERDEVICE];

// Opens the driver that device (the [Engine] RenderDevice text) names:
// "Auto" in any case tries "DrawD3D8.auto", then "DrawGL.auto"; anything else
// is a library name, a dot and a device word. Returns the open render
// object, also kept in gpRender, or null (every failure is printed and
// leaves no library loaded). The callback, when given, runs after the
// driver's constructor.
CRender3D* OpenRenderDriver(const char* device, int argc, char** argv, const char* title,
                            void (*callback)() = nullptr);

// One attempt: loads the library of name ("Lib.device"), constructs and opens
// its render object. Returns it or null; does not touch gpRender.
CRender3D* LoadRenderLibrary(int argc, char** argv, const char* name, SEngineServices* services,
                             const char* title, void (*callback)());

// Frees the render library when one is loaded. The render object must be
// closed and destroyed first.
void CloseRenderLibrary();

// Clears the whole record and fills every word the engine owns.
void FillEngineServices(SEngineServices* services);
