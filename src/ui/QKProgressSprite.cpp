/*
 * Shows that work is in progress, through the native spinner or a drawn one, a choice made once
 * when a QKProgressSprite is built. On the drawn route attach puts a QKProgressSpinner into the
 * container, and a timer started by busyStart steps it through busyContinue and refresh. On the
 * native route the same ticks repeat the show call under the sprite's id. The native side reports
 * that id back, which releases the callback held for work that will block the thread. A busy spell
 * ends with detach and then release.
 */
#include "ui/QKProgressSprite.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "aeris/core/ClassState.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/Shape.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "utils/QKNativeHost.h"

namespace ui {

namespace {

// Halves go up for negative values too: -2.5 gives -2, where std::round would give -3.
double roundHalfUp(double v) { return std::floor(v + 0.5); }

// The native side's "activityui" context as the native spinner.
class ContextActivityUI : public QKActivityUI {
public:
    explicit ContextActivityUI(std::shared_ptr<aeris::ExtensionContext> context) : iContext(std::move(context)) {}
    void show(int id, int blockSize, bool drawBack, double startDelay,
              const std::optional<aeris::Point>& centre) override {
        aeris::Value where = centre ? aeris::Value::map({{"x", aeris::Value(centre->x)}, {"y", aeris::Value(centre->y)}})
                                    : aeris::Value::null();
        iContext->call("showActivityUI", static_cast<double>(id), static_cast<double>(blockSize), drawBack, startDelay,
                       where);
    }
    void hide(int id) override { iContext->call("hideActivityUI", static_cast<double>(id)); }
    int addStatusListener(StatusListener listener) override {
        const int token = ++iNextToken;
        iListeners[token] = iContext->addEventListener(
            aeris::StatusEvent::STATUS, [listener](const std::shared_ptr<aeris::Event>& event) {
                auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(event);
                listener(status ? status->code() : std::string("null"));
            });
        return token;
    }
    void removeStatusListener(int token) override {
        auto found = iListeners.find(token);
        if (found == iListeners.end()) return;
        iContext->removeEventListener(found->second);
        iListeners.erase(found);
    }

private:
    std::shared_ptr<aeris::ExtensionContext> iContext;
    std::map<int, aeris::ListenerId> iListeners;
    int iNextToken = 0;
};

std::shared_ptr<QKActivityUI> nativeActivityUI() {
    auto context = utils::QKNativeHost::get().context(utils::QKNativeHost::Context::ActivityUI);
    return context ? std::make_shared<ContextActivityUI>(context) : nullptr;
}

std::shared_ptr<aeris::Shape> square(int size, std::uint32_t colour) {
    auto shape = std::make_shared<aeris::Shape>();
    shape->graphics().beginFill(colour, 1);
    shape->graphics().drawRect(0, 0, size, size);
    shape->graphics().endFill();
    return shape;
}

const aeris::ClassState::Entry kQKProgressSpriteState(&QKProgressSprite::resetForTesting);

}  // namespace

// ---- drawn spinner ----

std::shared_ptr<QKProgressSpinner> QKProgressSpinner::create(int blockSize, bool drawBack) {
    auto spinner = std::make_shared<QKProgressSpinner>();
    spinner->build(blockSize, drawBack);
    return spinner;
}

// Lays out the grid from the block size. For 30 the margin is 30 / 2.75 rounded to 11, so the
// squares stand 41 apart; the border is 23 and the back 11 + 2 * 53 = 117 wide, placed at -23 to
// surround the grid evenly.
void QKProgressSpinner::build(int blockSize, bool drawBack) {
    iAll = std::make_shared<aeris::Sprite>();
    addChild(iAll);
    iBlockSize = blockSize;
    iMarginSize = static_cast<int>(roundHalfUp(blockSize / 2.75));
    iOffsetPos = blockSize + iMarginSize;
    double border = 0;
    if (drawBack) {
        border = roundHalfUp(blockSize / 4.0 * 3);
        const double side = iMarginSize + 2 * (blockSize + border);
        iBack = std::make_shared<aeris::Shape>();
        iBack->graphics().beginFill(0x000000, 1);
        iBack->graphics().drawRoundRect(0, 0, side, side, side / 8, side / 8);
        iBack->graphics().endFill();
        iAll->addChild(iBack);
        iBack->setX(-border);
        iBack->setY(-border);
        iBack->setAlpha(0.4);
    }
    const aeris::Point places[] = {{0, 0}, {double(iOffsetPos), 0}, {double(iOffsetPos), double(iOffsetPos)},
                                   {0, double(iOffsetPos)}};
    for (int i = 0; i < 4; ++i) {
        iGraySquares[i] = square(blockSize, 0xCCCCCC);
        iAll->addChild(iGraySquares[i]);
        iGraySquares[i]->setX(places[i].x);
        iGraySquares[i]->setY(places[i].y);
    }
    iBlueSquare = square(blockSize, 0x008CDA);
    iAll->addChild(iBlueSquare);
    const double gridSide = 2.0 * blockSize + iMarginSize;
    // Moves the grid's middle to the spinner's origin: a side of 71 gives -36, with or without a
    // back.
    const double offset = -roundHalfUp((gridSide + 2 * border - 2 * border) / 2);
    iAll->setX(offset);
    iAll->setY(offset);
}

// Draws the current frame, then moves on to the next, 8 being followed by 1. Frame 2 puts blue on
// the second place and hides grey 1, frame 5 puts it back on the first and hides grey 4, and frame
// 6 shows grey 1 again.
void QKProgressSpinner::change() {
    const double o = iOffsetPos;
    const aeris::Point places[] = {{0, 0}, {o, 0}, {o, o}, {0, o}};
    const int step = (iFrame - 1) % 4;
    iBlueSquare->setX(places[step].x);
    iBlueSquare->setY(places[step].y);
    // Frames 1-4 clear the square behind, 5-8 bring them back; frame 1 and 5 concern square 4.
    const int grey = step == 0 ? 4 : step;
    const bool shown = iFrame == 1 || iFrame >= 6;
    iGraySquares[grey - 1]->setVisible(shown);
    iFrame = iFrame == 8 ? 1 : iFrame + 1;
}

// ---- indicator ----

QKProgressSprite::QKProgressSprite(double startDelay, int sizeCode, std::optional<aeris::Point> position)
    : iStartDelay(startDelay < 0 ? TIMER_DELAY_MS : startDelay),
      iPosition(position ? position : aeris::Point{0, 0}),
      iSizeCode(sizeCode),
      iSpinnerID(++cSpinnerID) {
    initNativeSpinner();
}

QKProgressSprite::~QKProgressSprite() {
    stopTimer();
    if (iActivityUI && iStatusToken >= 0) iActivityUI->removeStatusListener(iStatusToken);
}

// Sprites need a shared owner: busyStart takes a weak pointer to the sprite, and without an owner
// the timer's ticks would find nothing to step.
std::shared_ptr<QKProgressSprite> QKProgressSprite::create(double startDelay, int sizeCode) {
    return std::make_shared<QKProgressSprite>(startDelay, sizeCode);
}

void QKProgressSprite::resetForTesting() {
    cSpinnerID = 0;
    cWrapperCount = 0;
    cProvider = nullptr;
}

int QKProgressSprite::blockSizeForCode(int code) {
    switch (code) {
        case SIZE_S: return 6;
        case SIZE_M: return 20;
        case SIZE_L: return 30;
        case SIZE_XL: return 50;
        default: return 20;
    }
}

void QKProgressSprite::initNativeSpinner() {
    iActivityUI = cProvider ? cProvider() : nativeActivityUI();
    if (!iActivityUI) return;
    iNativeSpinner = true;
    // The sprite is not yet owned by a shared_ptr here: the listener checks liveness via a
    // weak flag the sprite holds through its token, and is removed when the sprite goes.
    QKProgressSprite* self = this;
    // The listener is added here alone and holds a raw pointer, so it has to go before the sprite
    // does. stopNativeSpinner takes it off as well, after which the sprite hears no more reports;
    // a new busy spell takes a new sprite.
    iStatusToken = iActivityUI->addStatusListener([self](const std::string& code) { self->activityUIStatusEvent(code); });
}

void QKProgressSprite::activityUIStatusEvent(const std::string& code) {
    if (code != std::to_string(iSpinnerID)) return;
    // Taken out of the member before the call: the callback may stop the spinner, which clears
    // iReadyToBlock, or let go of the sprite. So it runs at most once, and nothing here touches
    // the sprite after it.
    auto ready = std::move(iReadyToBlock);
    iReadyToBlock = nullptr;
    if (ready) ready(true);
}

void QKProgressSprite::stopTimer() {
    if (!iTimer) return;
    iTimer->stop();
    iTimer->removeEventListener(iTimerListener);
    iTimer = nullptr;
}

// Drops the timer and the listener but leaves a native spinner on screen, so detach goes first.
void QKProgressSprite::release() {
    stopTimer();
    if (iActivityUI && iStatusToken >= 0) {
        iActivityUI->removeStatusListener(iStatusToken);
        iStatusToken = -1;
    }
}

void QKProgressSprite::attach(const std::shared_ptr<aeris::DisplayObjectContainer>& container,
                              const std::optional<aeris::Point>& position) {
    iPosition = position;
    iParent = container;
    if (iNativeSpinner) {
        refresh();
        return;
    }
    iSpinner = QKProgressSpinner::create(blockSizeForCode(iSizeCode), iDrawBack);
    // Undoes the container's scale so that the squares keep their size: a scale of 2 gives the
    // spinner 0.5. Neither scale of the container may be 0.
    iSpinner->setScaleX(1 / container->scaleX());
    iSpinner->setScaleY(1 / container->scaleY());
    // Measured before the spinner is in it, so that the spinner does not widen what it centres in.
    const double W = container->width() / container->scaleX(), H = container->height() / container->scaleY();
    container->addChild(iSpinner);
    if (position) {
        iSpinner->setX(roundHalfUp(position->x));
        iSpinner->setY(roundHalfUp(position->y));
    } else {
        // The bounds start left of the spinner's origin, hence the b.x term. In a width of 200
        // with bounds from -59 and 117 wide, x is 41.5 + 59 = 100.5, rounded to 101.
        const auto b = iSpinner->getBounds(iSpinner);
        const double sx = iSpinner->scaleX(), sy = iSpinner->scaleY();
        iSpinner->setX(roundHalfUp((W - b.width * sx) / 2 - b.x * sx));
        iSpinner->setY(roundHalfUp((H - b.height * sy) / 2 - b.y * sy));
    }
    refresh();
}

void QKProgressSprite::detach() {
    busyEnd();
    auto parent = iParent.lock();
    if (iSpinner && parent && iSpinner->parent() == parent) parent->removeChild(iSpinner);
    iSpinner = nullptr;
    iParent.reset();
}

void QKProgressSprite::refresh() {
    if (iParent.expired()) return;
    refreshNativeSpinner();
    if (iSpinner) iSpinner->change();
}

void QKProgressSprite::busyStart(ReadyToBlock readyToBlock) {
    // Comes before the timer check, so on the native route a second call while busy replaces the
    // waiting callback and keeps the running timer.
    startNativeSpinner(std::move(readyToBlock));
    if (iTimer) return;
    iTimer = std::make_shared<aeris::Timer>(iStartDelay, 0);
    // A weak pointer, since the sprite owns the timer and a shared one in its listener would keep
    // both alive.
    std::weak_ptr<QKProgressSprite> self = weak_from_this();
    iTimerListener = iTimer->addEventListener(aeris::TimerEvent::TIMER, [self](const std::shared_ptr<aeris::Event>&) {
        if (auto sprite = self.lock()) sprite->busyContinue();
    });
    iTimer->start();
}

void QKProgressSprite::busyContinue() {
    // The first tick comes after the start delay and switches to the stepping interval: with the
    // default 100 the ticks fall at about 100, 250 and 400 ms.
    if (iTimer && iTimer->currentCount() <= 1) iTimer->setDelay(TIMER_INTERVALL_MS);
    refresh();
}

void QKProgressSprite::busyEnd() {
    stopTimer();
    stopNativeSpinner();
}

void QKProgressSprite::progressContinue(double, double) {
    if (iTimer && iTimer->currentCount() > 1) refresh();
}

void QKProgressSprite::startNativeSpinner(ReadyToBlock readyToBlock) {
    if (!iNativeSpinner) {
        if (readyToBlock) readyToBlock(false);
        return;
    }
    iReadyToBlock = std::move(readyToBlock);
    refreshNativeSpinner();
}

void QKProgressSprite::refreshNativeSpinner() {
    if (!iNativeSpinner || !iActivityUI) return;
    std::optional<aeris::Point> centre;
    auto parent = iParent.lock();
    if (parent && parent->stage()) {
        // An empty container has no area to centre in, so the nearest ancestor with a width and a
        // height stands in for it.
        std::shared_ptr<aeris::DisplayObject> object = parent;
        while (object->parent() && !(object->width() > 0 && object->height() > 0)) object = object->parent();
        // Size over scale gives the object's own units, which localToGlobal expects: 300 wide at a
        // scale of 1.5 is 200, with the middle at 100.
        centre = object->localToGlobal(
            {object->width() / object->scaleX() / 2, object->height() / object->scaleY() / 2});
    }
    iActivityUI->show(iSpinnerID, blockSizeForCode(iSizeCode), iDrawBack, iStartDelay, centre);
}

void QKProgressSprite::stopNativeSpinner() {
    iReadyToBlock = nullptr;
    if (!iNativeSpinner || !iActivityUI) return;
    if (iStatusToken >= 0) {
        iActivityUI->removeStatusListener(iStatusToken);
        iStatusToken = -1;
    }
    iActivityUI->hide(iSpinnerID);
}

void QKProgressSprite::wrapWithNativeSpinner(double delay, std::function<void()> blockingWork) {
    ++cWrapperCount;
    struct Run {
        std::shared_ptr<QKProgressSprite> sprite;
        std::function<void()> work;
        std::shared_ptr<aeris::Timer> limit;
        aeris::ListenerId limitListener;
        bool done = false;
    };
    // Shared by the copies of finish that the sprite and the limit's listener hold. Run in turn
    // holds the sprite and the limit, a circle that finish breaks by emptying these members.
    auto run = std::make_shared<Run>();
    run->sprite = create(delay, SIZE_L);
    run->work = std::move(blockingWork);
    // Runs the work once, whether the spinner reported or the wait ran out.
    auto finish = [run](bool) {
        if (run->done) return;
        run->done = true;
        if (run->limit) {
            run->limit->stop();
            run->limit->removeEventListener(run->limitListener);
        }
        auto sprite = std::move(run->sprite);
        auto work = std::move(run->work);
        run->limit = nullptr;
        // Hides the spinner and lowers the count when finish is left, so also when the work
        // throws.
        struct End {
            std::shared_ptr<QKProgressSprite> sprite;
            ~End() {
                sprite->stopNativeSpinner();
                --cWrapperCount;
            }
        } end{sprite};
        if (work) work();
    };
    // A reference of its own for the call below: finish can empty run->sprite while
    // startNativeSpinner is still running.
    auto sprite = run->sprite;
    if (sprite->nativeSpinner()) {
        // A negative delay counts as 0 here: 500 waits 2500 ms, -1 waits 2000. Set up before the
        // start call so that a report during it can cancel the wait.
        run->limit = std::make_shared<aeris::Timer>(std::max(delay, 0.0) + NATIVE_REPORT_LIMIT_MS, 1);
        run->limitListener = run->limit->addEventListener(
            aeris::TimerEvent::TIMER, [finish](const std::shared_ptr<aeris::Event>&) { finish(false); });
        run->limit->start();
    }
    sprite->startNativeSpinner(finish);
}

}  // namespace ui
