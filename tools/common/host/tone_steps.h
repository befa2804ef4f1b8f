// The brightness and contrast values that hosts offer people. The module takes -50 to +50, but
// its tone curves grow steeply towards the ends: at +-50 a photograph prints black, white or flat
// gray, and beyond +-20 it loses its shadows or its highlights (seen on the prints of
// scripts/tone_steps.py). The PPD and the printer application offer these steps.
#pragma once

#include <array>
#include <cstdint>

namespace qelhost {

constexpr std::array<int32_t, 9> ToneSteps = {-20, -15, -10, -5, 0, 5, 10, 15, 20};

}  // namespace qelhost
