#pragma once
// The GL library binding: the entry-point table of 500 functions filled from
// the library at run time, the 36 group flags, and the extension decisions.
#include "Platform/WGL/WGL.h"
#include <GL/gl.h>
#include <GL/glext.h>

// Entry points that the GL headers of this system do not declare.
typedef BOOL  (*PFN_wglGetPixelFormatAttribivARB)(HDC dc, int format, int layer, UINT count,
                                                   const int* attributes, int* values);
typedef BOOL  (*PFN_wglGetPixelFormatAttribfvARB)(HDC dc, int format, int layer, UINT count,
                                                   const int* attributes, float* values);
typedef BOOL  (*PFN_wglChoosePixelFormatARB)(HDC dc, const int* intAttributes, const float* floatAttributes,
                                              UINT maxFormats, int* formats, UINT* count);
typedef BOOL  (*PFN_wglMakeContextCurrentARB)(HDC draw, HDC read, HGLRC context);
typedef HDC   (*PFN_wglGetCurrentReadDCARB)();
typedef HPBUFFERARB (*PFN_wglCreatePbufferARB)(HDC dc, int format, int width, int height, const int* attributes);
typedef HDC   (*PFN_wglGetPbufferDCARB)(HPBUFFERARB buffer);
typedef int   (*PFN_wglReleasePbufferDCARB)(HPBUFFERARB buffer, HDC dc);
typedef BOOL  (*PFN_wglDestroyPbufferARB)(HPBUFFERARB buffer);
typedef BOOL  (*PFN_wglQueryPbufferARB)(HPBUFFERARB buffer, int attribute, int* value);
typedef BOOL  (*PFN_wglGetDeviceGammaRamp3DFX)(HDC dc, void* ramp);
typedef BOOL  (*PFN_wglSetDeviceGammaRamp3DFX)(HDC dc, void* ramp);
typedef void* (*PFN_wglAllocateMemoryNV)(GLsizei size, GLfloat readFrequency, GLfloat writeFrequency,
                                         GLfloat priority);
typedef void  (*PFN_wglFreeMemoryNV)(void* memory);
typedef void  (*PFN_glCullParameterdvSGI)(GLenum name, GLdouble* values);
typedef void  (*PFN_glCullParameterfvSGI)(GLenum name, GLfloat* values);

// The table: one pointer per function, named after it, in lookup order.
struct SGLFuncs
{
#define GL_GROUP(group)
#define GL_CORE(name) decltype(&::name) name;
#define GL_FUNC(group, name, type) type name;
#include "RenderDll/DrawGL_dll/GLFuncs.h"
#undef GL_GROUP
#undef GL_CORE
#undef GL_FUNC
};

enum { GL_NUM_ENTRIES = 500, GL_NUM_CORE_ENTRIES = 354 };
static_assert(sizeof(SGLFuncs) == GL_NUM_ENTRIES * sizeof(void*), "entry-point table");

// The groups: the core "GL" and the extension groups, in lookup order.
enum EGLGroup
{
#define GL_GROUP(group) GLG_##group,
#define GL_CORE(name)
#define GL_FUNC(group, name, type)
#include "RenderDll/DrawGL_dll/GLFuncs.h"
#undef GL_GROUP
#undef GL_CORE
#undef GL_FUNC
    GLG_COUNT
};
static_assert(GLG_COUNT == 36, "group flags");

struct SGLEntryInfo
{
    const char* mpName;
    int         mnGroup;
};

extern SGLFuncs           gGL;
extern unsigned char      gbGLGroups[GLG_COUNT];    // 1 while the group is usable
extern const char* const  gGLGroupNames[GLG_COUNT];
extern const SGLEntryInfo gGLEntries[GL_NUM_ENTRIES];

// The entries as an array, for whatever walks or swaps all of them.
inline void** GLEntrySlots() { return reinterpret_cast<void**>(&gGL); }

// The flag of a group by its name: GL_GROUP_FLAG(GL_ARB_multitexture).
#define GL_GROUP_FLAG(group) gbGLGroups[GLG_##group]

extern int gnTexUploadFormat;       // GL_RGBA, or GL_BGRA_EXT with GL_EXT_bgra

// Uploads a normalisation cube map of n x n texels a face into the cube
// texture bound now.
void gfMakeNormalizeCubeMap(int n);

// Code outside the driver (its tests) reads the table without the names.
#ifndef NORVA_GL_NO_CALLS
#include "RenderDll/DrawGL_dll/GLCalls.h"
#endif
