/*
 * Declares the console variables of the GL driver and a fixed table of pointers to them, so code
 * can use a variable directly by name or walk the whole set by index. It holds declarations only;
 * storage and default values belong to the definitions.
 */
#pragma once
// The driver's console variables, section [OpenGL], in registration order.
#include "Engine/App/Variable.h"

// Equals the number of CVariable declarations below, 49. Adding or removing one means changing
// this count and the table's definition together.
enum { NUM_GL_VARIABLES = 49 };

// The pointers are const but the variables are not: values may change, table entries may not. The
// extern matters, since a const array at namespace scope would otherwise be local to each source
// file.
extern CVariable* const gGLVariables[NUM_GL_VARIABLES];

extern CVariable CV_gl_Ignore_Errors;
extern CVariable CV_gl_UseExtensions;
extern CVariable CV_gl_AllowSoftware;
extern CVariable CV_gl_Log;
extern CVariable CV_gl_Round_Down;
extern CVariable CV_gl_Finish;
extern CVariable CV_gl_Clear;
extern CVariable CV_gl_Driver;
extern CVariable CV_gl_TextureFilter;
extern CVariable CV_gl_SquareTextures;
extern CVariable CV_gl_DrawBuffer;
extern CVariable CV_gl_Stereo;
extern CVariable CV_gl_MaxTextureSize;
extern CVariable CV_gl_RB_Verts;
extern CVariable CV_gl_RB_Tris;
extern CVariable CV_gl_Primitives;
extern CVariable CV_gl_NoHWfog;
extern CVariable CV_gl_MipProcedures;
extern CVariable CV_gl_OffsetFactor;
extern CVariable CV_gl_OffsetUnits;
extern CVariable CV_gl_PreBuildGeometry;
// Case separates these CV_GL_ names from the CV_gl_ ones.
extern CVariable CV_GL_3DFX_gamma_control;
extern CVariable CV_GL_ARB_multitexture;
extern CVariable CV_GL_ARB_texture_compression;
extern CVariable CV_GL_ARB_pbuffer;
extern CVariable CV_GL_ARB_pixel_format;
extern CVariable CV_GL_EXT_texture_filter_anisotropic;
extern CVariable CV_GL_EXT_Compiled_Vertex_Array;
extern CVariable CV_GL_EXT_bgra;
extern CVariable CV_GL_EXT_texture_env_add;
extern CVariable CV_GL_EXT_swapcontrol;
extern CVariable CV_GL_EXT_texture_cube_map;
extern CVariable CV_GL_EXT_separate_specular_color;
extern CVariable CV_GL_EXT_secondary_color;
extern CVariable CV_GL_EXT_paletted_texture;
extern CVariable CV_GL_NV_texture_env_combine4;
extern CVariable CV_GL_NV_vertex_array_range;
extern CVariable CV_GL_NV_fence;
extern CVariable CV_GL_NV_texgen_reflection;
extern CVariable CV_GL_NV_texgen_emboss;
extern CVariable CV_GL_NV_register_combiners;
extern CVariable CV_GL_NV_vertex_program;
extern CVariable CV_GL_NV_texture_rectangle;
extern CVariable CV_GL_NV_texture_shader;
extern CVariable CV_GL_SGIX_depth_texture;
extern CVariable CV_GL_SGIX_shadow;
extern CVariable CV_gl_SwapInterval;
extern CVariable CV_gl_BumpMode;
extern CVariable CV_gl_BumpShadowing;
