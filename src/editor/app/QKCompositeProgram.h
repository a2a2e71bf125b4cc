#pragma once

#include <array>
#include <string>
#include <vector>

namespace editor::app {

// The GPU composite of a document in one quad: the layers grouped into at most eight
// textures and the fragment program (GSA text) that blends them.
//
// Textures in sampler order: the visible layers below the current one flattened (when
// there are any), the current layer alone (its opacity applied by the program from
// fc20.w, so a filter can replace its pixels), then runs of the visible layers above:
// consecutive normal layers share a texture, any other mode has one of its own so that
// the program blends it against everything below. Past the last sampler the remaining
// upper layers are flattened into the last texture rather than dropped.
//
// The program keeps the running composite premultiplied (ft5) and writes it out as it
// is; each texture is blended by the separable formula the display list uses:
// s·(1 − da) + d·(1 − sa) + sa·da·B(S, D), with S and D the straight colours (a
// transparent texel divides by 1, not 0), and rounded to whole bytes after each
// texture as the display list's bitmaps are. Constants: fc20 = (1, 0.5, 2, current
// layer's opacity), fc21 = (255, 1/255, 0, 0).
class QKCompositeProgram {
public:
    static constexpr int MAX_TEXTURES = 8;
    static constexpr int CONSTANTS_REGISTER = 20;
    // The constants from CONSTANTS_REGISTER on, for the current layer's opacity.
    static std::vector<double> constants(double currentAlpha) {
        return {1, 0.5, 2, currentAlpha, 255, 1 / 255.0, 0, 0};
    }

    struct Layer {
        bool visible = true;
        int blendMode = 0;
    };
    struct Texture {
        std::vector<int> layers;  // drawn into it, lowest first
        int blendMode = 0;        // how the program blends it
        bool current = false;     // the current layer's texture
    };

    // One snippet per layer blend mode: ft2 = B(ft1, ft4), the layer and backdrop in
    // straight colour; ft3, ft6 and ft7 are scratch.
    static const std::array<std::string, 9>& blendmodeCode();
    // The smallest power of two not below the size.
    static int textureSide(int size);
    // The sample block of sampler k: ft1 = the texel in straight colour (alpha in w).
    static std::string sampleBlock(int sampler, bool currentOpacity);

    // The grouping and the program for the layers (lowest first) and the current index.
    static QKCompositeProgram plan(const std::vector<Layer>& layers, int current);

    const std::vector<Texture>& textures() const { return iTextures; }
    int currentSampler() const { return iCurrentSampler; }
    const std::string& fragmentSource() const { return iFragment; }
    // The vertex program of the model view's quad: matrix in vc0..vc3, texture
    // coordinates through v0.
    static std::string vertexSource();

private:
    void blendTexture(int sampler, int blendMode, bool current);

    std::vector<Texture> iTextures;
    int iCurrentSampler = -1;
    std::string iFragment;
};

}  // namespace editor::app
