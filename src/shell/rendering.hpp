#pragma once

#include <string_view>

namespace shell {

// How the web views draw. Accelerated compositing pays off only with a GPU
// behind it: on a software renderer (a virtual machine, a remote desktop, a
// display without GL) the compositor's GL work runs on the CPU and turns
// video into a slideshow, while the engine's non-composited path keeps up.
enum class rendering { composited, non_composited };

// The choice for a desktop whose GL renderer is named `renderer` (the
// GL_RENDERER text), or that has no GL at all when `renderer` is empty.
// Pure; any thread.
rendering choose_rendering(std::string_view renderer);

} // namespace shell
