// The X shape extension, read in its own file (Xlib's macros stay out of the tests).
#include "GuiTestSupport.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace hudtest {

std::vector<QRect> boundingShape(unsigned long window) {
    std::vector<QRect> out;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return out;
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, window, ShapeBounding, &count, &ordering);
    for (int i = 0; i < count; ++i) out.emplace_back(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    if (rects) XFree(rects);
    XCloseDisplay(d);
    return out;
}

}  // namespace hudtest
