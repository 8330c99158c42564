// Texture units of the main pass. The memory passes bind the same textures
// to the same units, so an effect's code reads them alike in every pass.
#pragma once

namespace fx {

enum TextureUnit : int {
    kUnitInput = 0,
    kUnitMaskField = 1,
    kUnitMotionField = 3,
    kUnitPre = 4,
    kUnitPhysField = 5,
    kUnitRevealField = 6,
    kUnitState = 8,
    kUnitEcho0 = 9,  // echoTex0..3 on 9..12
    kUnitInertiaField = 15,
};

}  // namespace fx
