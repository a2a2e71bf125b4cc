#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ListenerId.h"
#include "aeris/display/Sprite.h"

namespace aeris {

struct ArtworkClipData;
struct ArtworkPiece;

// A frame label of a clip.
struct FrameLabel {
    std::string name;
    int frame = 0;
};

// A sprite with frames of artwork (ArtworkDocument) and named children.
//
// Frames count from 1. Going to a frame shows its pieces in order: a named child that
// the new frame shows too stays the same object, and what code did to it stays unless
// the artwork itself changes it between the two frames (moves it, redraws it, gives a
// text other words; a text only restyled keeps the words code gave it). Other artwork
// children are replaced. Children added by code stay above the artwork.
//
// Playing advances one frame per ENTER_FRAME and wraps to frame 1 after the last.
//
// width/height setters stretch the artwork instead of scaling the clip: drawings and
// child clips stretch, text fields keep their font size and get a wider or taller box;
// a field that does not wrap is never made narrower than its text (it keeps the anchor
// of its alignment instead).
// scaleX/scaleY stay as they are. (A rotated clip is scaled the usual way.) With a
// scale9Grid the clip's unmoved drawings stretch in nine slices, corners unscaled.
//
// Main thread only.
class MovieClip : public Sprite {
public:
    using ClipFactory = std::function<std::shared_ptr<MovieClip>(const std::string& id)>;

    MovieClip();
    ~MovieClip() override;
    std::string className() const override { return "MovieClip"; }

    // A clip showing the artwork's first frame. `factory` makes the clips that the
    // artwork takes from other files (data-clip); `id` is what artworkId() reports.
    static std::shared_ptr<MovieClip> create(std::shared_ptr<const ArtworkClipData> data, const std::string& id = "",
                                             ClipFactory factory = {});

    const std::string& artworkId() const { return id_; }
    int totalFrames() const;
    int currentFrame() const { return frame_; }
    // The label of the current frame, or of the nearest labelled frame before it; "" for
    // none.
    std::string currentLabel() const;
    // The label of the current frame itself; "" when it has none.
    std::string currentFrameLabel() const;
    std::vector<FrameLabel> currentLabels() const;
    bool isPlaying() const { return playing_; }

    // A frame number outside 1..totalFrames goes to the nearest frame; an unknown label
    // raises ArgumentError 2109.
    void gotoAndStop(int frame);
    void gotoAndStop(const std::string& label);
    void gotoAndPlay(int frame);
    void gotoAndPlay(const std::string& label);
    void play();
    void stop();
    // Stop on the next / previous frame (no wrapping).
    void nextFrame();
    void prevFrame();

    // A named descendant by a dotted path ("back.select"); null when a step is missing.
    DisplayObjectPtr getChildByPath(const std::string& path) const;

    void setWidth(double v) override;
    void setHeight(double v) override;

private:
    void load(std::shared_ptr<const ArtworkClipData> data);
    void show(int frame);
    int frameOfLabel(const std::string& label) const;
    void setPlaying(bool playing);
    void stretch(double kx, double ky);
    DisplayObjectPtr makeChild(const ArtworkPiece& piece);
    void place(const DisplayObjectPtr& child, const ArtworkPiece& piece);
    void updateChild(const DisplayObjectPtr& child, const ArtworkPiece& before, const ArtworkPiece& now);

    struct ArtChild {
        DisplayObjectPtr object;
        const ArtworkPiece* piece;
    };

    std::string id_;
    std::shared_ptr<const ArtworkClipData> data_;
    ClipFactory factory_;
    int frame_ = 1;
    bool playing_ = false;
    ListenerId tick_;
    double stretchX_ = 1;
    double stretchY_ = 1;
    std::vector<ArtChild> art_;
};

using MovieClipPtr = std::shared_ptr<MovieClip>;

}  // namespace aeris
