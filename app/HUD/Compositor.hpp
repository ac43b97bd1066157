#pragma once

namespace wendlow {

// Whether a compositing manager runs on the application's X screen (it owns the
// "_NET_WM_CM_S<screen>" selection). Without one, translucent pixels of a window show as
// black, so only what is opaque may belong to its shape. False off X11.
bool compositorRunning();

}  // namespace wendlow
