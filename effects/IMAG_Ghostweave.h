// Double-exposure portrait: the person's silhouette becomes a window onto
// procedural foliage and grass over warm aged paper, with a smear, a flower,
// sepia and grain, mixed with the input picture.
#pragma once

#include <string>

#include "framework/FXBase.h"

class IMAG_Ghostweave : public fx::FXBase {
public:
    IMAG_Ghostweave();
    ~IMAG_Ghostweave() override;

protected:
    // The effect with its shader's main text edited: for measuring what
    // each part of it costs.
    explicit IMAG_Ghostweave(const std::string& mainText);
};

// The shader's main text, as the effect draws it.
extern const char kGhostweaveMain[];
