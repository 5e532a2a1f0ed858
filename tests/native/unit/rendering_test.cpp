/*
 * Checks that shell::choose_rendering picks non-composited rendering when the GL renderer string
 * is empty or names a software rasteriser, matched regardless of letter case. It must pick
 * composited rendering for any hardware renderer, a virtualised one included.
 */
#include "shell/rendering.hpp"

#include <gtest/gtest.h>

namespace {

using shell::rendering;

// A GL renderer string and the rendering mode expected for it.
struct rendering_case {
    const char* renderer;
    rendering expected;
};

class rendering_choice : public testing::TestWithParam<rendering_case> {};

TEST_P(rendering_choice, follows_the_gl_renderer) {
    EXPECT_EQ(shell::choose_rendering(GetParam().renderer), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    renderers, rendering_choice,
    testing::Values(
        // No GL at all, and Mesa's CPU rasterisers, whatever their case.
        rendering_case{"", rendering::non_composited},
        rendering_case{"llvmpipe (LLVM 15.0.6, 256 bits)", rendering::non_composited},
        rendering_case{"LLVMPIPE", rendering::non_composited},
        rendering_case{"softpipe", rendering::non_composited},
        rendering_case{"Software Rasterizer", rendering::non_composited},
        rendering_case{"Mesa DRI swrast", rendering::non_composited},
        // GPUs, a virtual machine's passed-through GPU included.
        rendering_case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", rendering::composited},
        rendering_case{"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)", rendering::composited},
        rendering_case{"NVIDIA GeForce RTX 3060/PCIe/SSE2", rendering::composited},
        rendering_case{"virgl (Intel(R) UHD Graphics 620)", rendering::composited}));

} // namespace
