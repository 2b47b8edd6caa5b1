// Owning handles of Cairo's drawing objects, for the sources that draw with Cairo (the screen
// picture, textures, the developer tools). The subsystems never include this header: Cairo's types
// stay out of the boot layer's interfaces.
#pragma once

#include <cairo.h>

#include <memory>

namespace Quillfen::Boot::Platform::CairoHandles {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

}  // namespace Quillfen::Boot::Platform::CairoHandles
