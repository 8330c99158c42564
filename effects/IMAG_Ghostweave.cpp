/*
 * Registers the effect's eight parameters, then passes the joined shader text to the framework's
 * setup. The public constructor delegates with the standard main text, so an edited variant gets
 * the same parameters.
 */
#include "effects/IMAG_Ghostweave.h"

#include <string>

extern const char kImagHelpers[];

using ffglqs::ParamRange;

IMAG_Ghostweave::IMAG_Ghostweave() : IMAG_Ghostweave(kGhostweaveMain) {}

IMAG_Ghostweave::IMAG_Ghostweave(const std::string& mainText) {
    AddParam(ParamRange::Create("Foliage", 0.6f, 0.0f, 1.0f));
    AddParam(ParamRange::Create("Smear", 0.4f, 0.0f, 1.0f));
    AddParam(ParamRange::Create("Sepia", 0.8f, 0.0f, 1.0f));
    AddParam(ParamRange::Create("Grain", 0.5f, 0.0f, 1.0f));
    AddParam(ParamRange::Create("Flower", 0.8f, 0.0f, 1.0f));
    AddParam(ParamRange::Create("Background", 0.0f, 0.0f, 1.0f));
    AddParam(ParamRange::Create("Volume_3D", 0.0f, 0.0f, 1.0f));
    AddParam(ParamRange::Create("Mix", 1.0f, 0.0f, 1.0f));
    // GLSL needs functions declared before use, so the helpers go ahead of the main text.
    SetupEffect(std::string(kImagHelpers) + mainText, /*offer3D=*/true,
                /*autoMaterial=*/2, /*scopeKind=*/0);
}

IMAG_Ghostweave::~IMAG_Ghostweave() = default;
