/* The OpenGL 3.3 core functions the OpenGL 3 backend calls, declared by the system's headers and
   taken from libGL at link time (the backend is compiled with its own loader switched off). */
#pragma once
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
