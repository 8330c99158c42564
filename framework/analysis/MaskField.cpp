#include "framework/analysis/MaskField.h"

#include "framework/shaders/ShaderTexts.h"
#include "gpu/HostState.h"

namespace fx {

bool MaskField::Compile() {
    return maskProgram_.Compile(kFullScreenVS, kMaskFS) &&
           blurProgram_.Compile(kFullScreenVS, kBlurFS);
}

bool MaskField::HasFieldTargets(const FieldGrid& grid) const {
    for (const gpu::RenderTarget* target : {&raw_, &blur_})
        if (!target->Exists() || target->Width() != grid.width || target->Height() != grid.height)
            return false;
    return true;
}

bool MaskField::MakeFieldTargets(const FieldGrid& grid) {
    for (gpu::RenderTarget* target : {&raw_, &blur_}) {
        target->Release();
        if (!target->Create(grid.width, grid.height, GL_RGBA16F)) return false;
    }
    return true;
}

void MaskField::Release() {
    maskProgram_.Release();
    blurProgram_.Release();
    raw_.Release();
    blur_.Release();
}

const gpu::RenderTarget& MaskField::Build(GLuint picture, const float maxUV[2],
                                          const MaskKey& key) {
    const float texelX = 1.0f / static_cast<float>(raw_.Width());
    const float texelY = 1.0f / static_cast<float>(raw_.Height());

    maskProgram_.Use();
    gpu::BindTextureUnit(0, picture);
    maskProgram_.SetInt("inputTexture", 0);
    maskProgram_.SetVec2("maxUV", maxUV[0], maxUV[1]);
    maskProgram_.SetVec2("fieldTexel", texelX, texelY);
    maskProgram_.SetFloat("maskMode", key.mode);
    maskProgram_.SetFloat("lumaKey", key.lumaKey);
    DrawInto(quad_, raw_);

    // Separable blur: horizontal into the scratch target, vertical back.
    blurProgram_.Use();
    blurProgram_.SetInt("src", 0);
    gpu::BindTextureUnit(0, raw_.Texture());
    blurProgram_.SetIVec2("axis", 1, 0);
    DrawInto(quad_, blur_);
    gpu::BindTextureUnit(0, blur_.Texture());
    blurProgram_.SetIVec2("axis", 0, 1);
    DrawInto(quad_, raw_);
    return raw_;
}

}  // namespace fx
