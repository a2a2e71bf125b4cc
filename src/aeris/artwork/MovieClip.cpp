/*
 * Shows one frame of artwork at a time as display children, and resizes by stretching their
 * placement and contents. Loading artwork and going to a frame both end in show(), which matches
 * the frame's pieces against art_, then updates or builds each object and puts it at its piece's
 * index. New and moved pieces are placed with the accumulated stretchX_ and stretchY_, so they
 * line up with those stretch() has already changed. The entries of art_ point into data_, so the
 * artwork must outlive them. A clip has to be owned by a shared_ptr before it shows artwork or
 * plays.
 */
#include "aeris/artwork/MovieClip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "aeris/artwork/ArtworkDocument.h"
#include "aeris/artwork/ArtworkShape.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/text/FontLibrary.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFieldType.h"
#include "aeris/text/TextFormat.h"
#include "aeris/text/TextFormatAlign.h"

namespace aeris {

namespace {

// Moves only the offset: with kx 2 a child at tx 10 goes to 20 while its own scale stays, because
// its box or contents take up the stretch separately.
Matrix scaledPlacement(Matrix m, double kx, double ky) {
    m.tx *= kx;
    m.ty *= ky;
    return m;
}

// A field's box after a stretch. One that does not wrap keeps the width its text needs:
// the font does not shrink with the clip, so a narrower box would cut the text. The kept
// box sits where its alignment anchors it (left edge, middle or right edge of the
// stretched box).
void setStretchedBox(TextField& tf, double width, double height, std::optional<double> textWidth = std::nullopt) {
    if (!tf.wordWrap() && !tf.text().empty() && !textWidth) textWidth = tf.textWidth();
    // The 4 allows 2 pixels of margin on each side, as in applyText(). A mirrored field has a
    // negative scaleX, hence the absolute value.
    const double needed = (textWidth.value_or(0) + 4) * std::fabs(tf.scaleX());
    if (!tf.wordWrap() && !tf.text().empty() && width < needed) {
        const std::string align = tf.defaultTextFormat().align.value_or(TextFormatAlign::LEFT);
        // With 40 offered and 54 needed, a centred field moves left by 7 and a right-aligned one
        // by 14; a left-aligned one stays.
        if (align == TextFormatAlign::CENTER)
            tf.setX(tf.x() + (width - needed) / 2);
        else if (align == TextFormatAlign::RIGHT || align == TextFormatAlign::END)
            tf.setX(tf.x() + width - needed);
        width = needed;
    }
    tf.setWidth(width);
    tf.setHeight(height);
}

// What a field's layout of the artwork's own text measures.
struct TextMeasure {
    double width = 0, height = 0, ascent = 0;
};

TextMeasure measure(const TextField& tf, const ArtworkText& t) {
    // A field without lines has no metrics, so its ascent is estimated: size 20 gives 16.
    return {tf.textWidth(), tf.textHeight(), tf.numLines() > 0 ? tf.getLineMetrics(0).ascent : t.size * 0.8};
}

// A new field given a text of the artwork measures the same in every clip made from it, and
// code mostly gives the field words of its own before it is drawn: a button's five faces
// each laid out their "Button" at every start for every button. Kept by what the text says
// and how, while the fonts stay as they were.
struct TextHash {
    // The hash may leave fields of the text out: the map still compares whole texts on a
    // collision, so that costs time but never returns another text's measure.
    std::size_t operator()(const ArtworkText& t) const {
        std::size_t h = std::hash<std::string>()(t.text);
        for (std::size_t part :
             {std::hash<std::string>()(t.font), std::hash<double>()(t.size), std::hash<double>()(t.width.value_or(-1)),
              std::size_t(t.bold) | std::size_t(t.italic) << 1 | std::size_t(t.wordWrap) << 2})
            h = h * 31 + part;
        return h;
    }
};

struct KeptMeasures {
    uint64_t fonts = 0;
    std::unordered_map<ArtworkText, TextMeasure, TextHash> measures;
};

// The field must already carry the format, width and words of t, since a miss measures the field
// itself and keeps the result under t.
TextMeasure measureNew(const TextField& tf, const ArtworkText& t) {
    static KeptMeasures kept;
    const uint64_t fonts = FontLibrary::instance().generation();
    // Measures hold for one font generation only. The limit of 4096 entries empties the whole map,
    // which bounds its memory at the cost of measuring again.
    if (kept.fonts != fonts || kept.measures.size() >= 4096) {
        kept.measures.clear();
        kept.fonts = fonts;
    }
    if (auto found = kept.measures.find(t); found != kept.measures.end()) return found->second;
    const TextMeasure m = measure(tf, t);
    kept.measures.emplace(t, m);
    return m;
}

// The text of the artwork into a field: format, text, box, and the box placed so that
// the first baseline starts (or centres, or ends) at the text's anchor. keepText leaves
// the field's characters as they are (a frame that only restyles the text); `fresh` says the
// field is new, as the artwork alone made it.
void applyText(TextField& tf, const ArtworkText& t, const Matrix& placement, double kx, double ky,
               bool keepText = false, bool fresh = false) {
    TextFormat f(t.font, t.size, t.color, t.bold, t.italic);
    f.align = t.anchor == "middle" ? TextFormatAlign::CENTER
              : t.anchor == "end"  ? TextFormatAlign::RIGHT
                                   : TextFormatAlign::LEFT;
    tf.setDefaultTextFormat(f);
    tf.setType(t.input ? TextFieldType::INPUT : TextFieldType::DYNAMIC);
    tf.setMultiline(t.wordWrap || t.text.find('\n') != std::string::npos);
    tf.setWordWrap(t.wordWrap);
    // A wrapping field breaks its lines at its width, so the width has to be set before the text
    // is measured.
    if (t.width) tf.setWidth(*t.width);
    tf.setText(keepText ? tf.text() : t.text);
    // A new field's words took the default format, which is f already.
    if (!fresh) tf.setTextFormat(f);
    const TextMeasure measured = fresh ? measureNew(tf, t) : measure(tf, t);
    double w = t.width.value_or(measured.width + 4);
    double h = t.height.value_or(measured.height + 4);
    // For an anchor at x 100 and a box 54 wide, left is 73 for the middle, 48 for the end and 98
    // for the start. The 2 keeps the text itself, not the edge of its box, on the anchor.
    double left = t.anchor == "middle" ? t.x - w / 2 : t.anchor == "end" ? t.x - w + 2 : t.x - 2;
    // The anchor's y is the baseline: y 50 with an ascent of 16 puts the top of the box at 32.
    double top = t.y - 2 - measured.ascent;
    Matrix m = Matrix::multiply(Matrix(1, 0, 0, 1, left, top), placement);
    tf.setMatrix(scaledPlacement(m, kx, ky));
    // Passing the measured width spares a second measurement, and for a new field with kept
    // measures the first one too.
    setStretchedBox(tf, w * kx, h * ky, measured.width);
    tf.setAlpha(t.alpha);
}

}  // namespace

MovieClip::MovieClip() = default;

MovieClip::~MovieClip() = default;

std::shared_ptr<MovieClip> MovieClip::create(std::shared_ptr<const ArtworkClipData> data, const std::string& id,
                                             ClipFactory factory) {
    // The first frame is loaded after construction, not in the constructor, because show() calls
    // shared_from_this().
    auto clip = std::make_shared<MovieClip>();
    clip->id_ = id;
    // Must come before load(), which may already need the factory for the first frame's instances.
    clip->factory_ = std::move(factory);
    if (data) clip->load(std::move(data));
    return clip;
}

void MovieClip::load(std::shared_ptr<const ArtworkClipData> data) {
    // The children still point into the old artwork until the new frame is shown.
    auto previous = data_;
    data_ = std::move(data);
    setScale9Grid(data_->scale9Grid);
    // The frame number survives a change of artwork where it can: a clip on frame 5 given three
    // frames shows frame 3.
    show(std::clamp(frame_, 1, totalFrames()));
}

// A clip without artwork counts as one frame, which keeps the clamping ranges valid.
int MovieClip::totalFrames() const {
    return data_ && !data_->frames.empty() ? static_cast<int>(data_->frames.size()) : 1;
}

std::string MovieClip::currentFrameLabel() const {
    if (!data_ || data_->frames.empty()) return "";
    return data_->frames[frame_ - 1].label;
}

std::string MovieClip::currentLabel() const {
    if (!data_) return "";
    for (int f = frame_; f >= 1; --f)
        if (!data_->frames[f - 1].label.empty()) return data_->frames[f - 1].label;
    return "";
}

std::vector<FrameLabel> MovieClip::currentLabels() const {
    std::vector<FrameLabel> out;
    if (!data_) return out;
    for (size_t i = 0; i < data_->frames.size(); ++i)
        if (!data_->frames[i].label.empty()) out.push_back({data_->frames[i].label, static_cast<int>(i) + 1});
    return out;
}

// When two frames share a label, the first one wins.
int MovieClip::frameOfLabel(const std::string& label) const {
    if (data_)
        for (size_t i = 0; i < data_->frames.size(); ++i)
            if (data_->frames[i].label == label) return static_cast<int>(i) + 1;
    throw ArgumentError("Error #2109: \"" + label + "\" is not a label of this clip.", errorIds::FRAME_LABEL_NOT_FOUND);
}

void MovieClip::gotoAndStop(int frame) {
    setPlaying(false);
    show(std::clamp(frame, 1, totalFrames()));
}

// The label is looked up first, so an unknown one throws before the frame or the playing state
// changes.
void MovieClip::gotoAndStop(const std::string& label) { gotoAndStop(frameOfLabel(label)); }

void MovieClip::gotoAndPlay(int frame) {
    show(std::clamp(frame, 1, totalFrames()));
    setPlaying(true);
}

void MovieClip::gotoAndPlay(const std::string& label) { gotoAndPlay(frameOfLabel(label)); }

void MovieClip::play() { setPlaying(true); }

void MovieClip::stop() { setPlaying(false); }

void MovieClip::nextFrame() { gotoAndStop(frame_ + 1); }

void MovieClip::prevFrame() { gotoAndStop(frame_ - 1); }

// A clip with a single frame never plays. The listener exists only while playing, and tick_ keeps
// a second play() from adding another.
void MovieClip::setPlaying(bool playing) {
    playing_ = playing && totalFrames() > 1;
    if (playing_ && !tick_) {
        // The clip holds its own listener, so a shared pointer captured here would keep the clip
        // alive through itself.
        std::weak_ptr<MovieClip> weak = std::static_pointer_cast<MovieClip>(shared_from_this());
        tick_ = addEventListener(Event::ENTER_FRAME, [weak](const EventPtr&) {
            auto self = weak.lock();
            // With three frames, frame 2 gives 2 % 3 + 1 = 3 and frame 3 gives 3 % 3 + 1 = 1.
            if (self && self->playing_) self->show(self->frame_ % self->totalFrames() + 1);
        });
    } else if (!playing_ && tick_) {
        removeEventListener(tick_);
        tick_ = ListenerId();
    }
}

// Returns null for an instance when there is no factory or the factory makes nothing; show() then
// leaves that piece out.
DisplayObjectPtr MovieClip::makeChild(const ArtworkPiece& piece) {
    DisplayObjectPtr child;
    switch (piece.kind) {
        case ArtworkPiece::Kind::Drawing: child = std::make_shared<ArtworkShape>(piece.drawing); break;
        case ArtworkPiece::Kind::Text: {
            auto tf = std::make_shared<TextField>();
            applyText(*tf, *piece.text, piece.matrix, stretchX_, stretchY_, false, true);
            child = tf;
            break;
        }
        case ArtworkPiece::Kind::Clip: child = MovieClip::create(piece.clip, "", factory_); break;
        case ArtworkPiece::Kind::Instance:
            if (factory_) child = factory_(piece.instanceOf);
            break;
    }
    if (!child) return nullptr;
    child->setName(piece.name);
    // applyText() has already placed a text, with its baseline offset and the stretch; place()
    // would overwrite that.
    if (piece.kind != ArtworkPiece::Kind::Text) place(child, piece);
    // A new child clip knows nothing of the stretch gathered here so far, so it is passed on in
    // full.
    if (auto clip = std::dynamic_pointer_cast<MovieClip>(child)) clip->stretch(stretchX_, stretchY_);
    return child;
}

// At stretchX_ 2, a piece with scale 1 and tx 10 becomes scale 2 at tx 20 as a drawing, but scale
// 1 at tx 20 as a clip, whose contents stretch instead. The shape is also given its unstretched
// matrix.
void MovieClip::place(const DisplayObjectPtr& child, const ArtworkPiece& piece) {
    if (auto shape = std::dynamic_pointer_cast<ArtworkShape>(child)) {
        shape->setArtworkMatrix(piece.matrix);
        shape->setMatrix(Matrix::multiply(piece.matrix, Matrix(stretchX_, 0, 0, stretchY_, 0, 0)));
    } else {
        child->setMatrix(scaledPlacement(piece.matrix, stretchX_, stretchY_));
    }
}

// Compares the two artwork pieces, not the child's present state; that is how a position set by
// code survives when both frames agree.
void MovieClip::updateChild(const DisplayObjectPtr& child, const ArtworkPiece& before, const ArtworkPiece& now) {
    bool moved = !(before.matrix == now.matrix);
    switch (now.kind) {
        case ArtworkPiece::Kind::Drawing:
            if (auto shape = std::dynamic_pointer_cast<ArtworkShape>(child)) shape->setDrawing(now.drawing);
            if (moved) place(child, now);
            break;
        case ArtworkPiece::Kind::Text:
            // Any difference in the text or its matrix applies the whole text again, box included.
            // The field's present words stay when the artwork's words are equal in both frames.
            if (moved || !(*before.text == *now.text))
                if (auto tf = std::dynamic_pointer_cast<TextField>(child))
                    applyText(*tf, *now.text, now.matrix, stretchX_, stretchY_, before.text->text == now.text->text);
            break;
        case ArtworkPiece::Kind::Clip:
            if (before.clip != now.clip)
                if (auto clip = std::dynamic_pointer_cast<MovieClip>(child)) clip->load(now.clip);
            if (moved) place(child, now);
            break;
        case ArtworkPiece::Kind::Instance:
            if (moved) place(child, now);
            break;
    }
}

// The caller clamps the frame to 1..totalFrames(), as it is used as an index without a check.
void MovieClip::show(int frame) {
    frame_ = frame;
    if (!data_ || data_->frames.empty()) return;
    const ArtworkFrame& f = data_->frames[frame - 1];
    auto self = std::static_pointer_cast<DisplayObjectContainer>(shared_from_this());

    std::vector<ArtChild> old = std::move(art_);
    std::vector<bool> kept(old.size(), false);
    std::vector<ArtChild> next;
    for (const ArtworkPiece& piece : f.pieces) {
        DisplayObjectPtr child;
        if (!piece.name.empty()) {
            // A match needs the same name, kind and instance source, and an object that is still a
            // child of this clip. Each old entry is used once, so pieces sharing a name pair up in
            // order. Unnamed pieces are built anew.
            for (size_t i = 0; i < old.size(); ++i) {
                const ArtworkPiece& was = *old[i].piece;
                if (kept[i] || was.name != piece.name || was.kind != piece.kind || was.instanceOf != piece.instanceOf ||
                    old[i].object->parent() != self)
                    continue;
                kept[i] = true;
                child = old[i].object;
                updateChild(child, was, piece);
                break;
            }
        }
        if (!child) child = makeChild(piece);
        if (child) next.push_back({child, &piece});
    }
    // An object that code has moved to another parent is left there.
    for (size_t i = 0; i < old.size(); ++i)
        if (!kept[i] && old[i].object->parent() == self) removeChild(old[i].object);
    // Artwork takes the indexes from 0 up in piece order, which pushes children added by code
    // above it. Objects already in place are not added again.
    for (size_t i = 0; i < next.size(); ++i)
        if (next[i].object->parent() != self || getChildIndex(next[i].object) != static_cast<int>(i))
            addChildAt(next[i].object, static_cast<int>(i));
    art_ = std::move(next);
}

// For "back.select" the first step finds "back", then start becomes 5 and the next step looks up
// "select" inside it. A child that is no container ends the search with null if steps remain.
DisplayObjectPtr MovieClip::getChildByPath(const std::string& path) const {
    DisplayObjectPtr node;
    const DisplayObjectContainer* container = this;
    size_t start = 0;
    while (true) {
        size_t dot = path.find('.', start);
        std::string step = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!container) return nullptr;
        node = container->getChildByName(step);
        if (!node || dot == std::string::npos) return node;
        container = dynamic_cast<const DisplayObjectContainer*>(node.get());
        start = dot + 1;
    }
}

// The factors are relative to the present size and accumulate: 2 followed by 1.5 leaves stretchX_
// at 3. Children added by code are stretched as well.
void MovieClip::stretch(double kx, double ky) {
    if (kx == 1 && ky == 1) return;
    stretchX_ *= kx;
    stretchY_ *= ky;
    for (const auto& child : children()) {
        if (auto tf = std::dynamic_pointer_cast<TextField>(child)) {
            double w = tf->width(), h = tf->height();
            tf->setMatrix(scaledPlacement(tf->matrix(), kx, ky));
            setStretchedBox(*tf, w * kx, h * ky);
        } else if (auto clip = std::dynamic_pointer_cast<MovieClip>(child)) {
            clip->setMatrix(scaledPlacement(clip->matrix(), kx, ky));
            clip->stretch(kx, ky);
        } else {
            // Drawings and other objects take the stretch in their whole matrix, size and offset
            // alike.
            child->setMatrix(Matrix::multiply(child->matrix(), Matrix(kx, 0, 0, ky, 0, 0)));
        }
    }
}

void MovieClip::setWidth(double v) {
    Matrix m = matrix();
    double w = width();
    // Without a positive width there is nothing to divide by; written this way, the test also
    // catches NaN.
    if (!std::isfinite(v) || m.b != 0 || m.c != 0 || !(w > 0)) {
        Sprite::setWidth(v);
        return;
    }
    // Setting 200 on a clip 100 wide stretches by 2; a negative width counts as 0.
    stretch(std::max(0.0, v) / w, 1);
}

void MovieClip::setHeight(double v) {
    Matrix m = matrix();
    double h = height();
    if (!std::isfinite(v) || m.b != 0 || m.c != 0 || !(h > 0)) {
        Sprite::setHeight(v);
        return;
    }
    // Only the vertical factor changes: from 50 to 75 it is 1.5.
    stretch(1, std::max(0.0, v) / h);
}

}  // namespace aeris
