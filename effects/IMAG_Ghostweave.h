// Double-exposure portrait: the person's silhouette becomes a window onto
// procedural foliage and grass over warm aged paper, with a smear, a flower,
// sepia and grain, mixed with the input picture.
#pragma once

#include "framework/FXBase.h"

class IMAG_Ghostweave : public fx::FXBase {
public:
    IMAG_Ghostweave();
    ~IMAG_Ghostweave() override;
};
