// Under AddressSanitizer the window tests keep Mesa's GL driver loaded until the process ends. The
// driver keeps some blocks of its own past its display's close, and the display unloads it
// (glfwTerminate, XCloseDisplay): unloaded, its frames belong to no module when LeakSanitizer looks at
// exit, and no suppression can name them. Opened here first with RTLD_NODELETE, the driver a display
// loads later is this same one and stays: its blocks are reported in its own name, which lsan.supp
// suppresses, and a leak of the program's own is reported as any other.

#include <dlfcn.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_KEEP_GL_DRIVER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VESK_KEEP_GL_DRIVER 1
#endif

#ifdef VESK_KEEP_GL_DRIVER
namespace {

// Debian's software renderer (llvmpipe), by the path the GLX loader opens it from. Where it is
// missing nothing is kept, and nothing else changes.
[[maybe_unused]] const bool gl_driver_kept =
    ::dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) != nullptr;

}  // namespace
#undef VESK_KEEP_GL_DRIVER
#endif
