#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "aeris/core/ListenerId.h"
#include "aeris/display/Point.h"
#include "aeris/display/Sprite.h"
#include "neb/view/NEBView.h"

namespace aeris {
class DisplayObjectContainer;
class MovieClip;
class Shape;
class Timer;
}  // namespace aeris

namespace ui {

// The native activity spinner of the "activityui" context: shown and hidden by spinner
// id; once a spinner is on screen the native side reports its id through `onStatus`.
class QKActivityUI {
public:
    using StatusListener = std::function<void(const std::string& code)>;
    virtual ~QKActivityUI() = default;
    virtual void show(int spinnerID, int blockSize, bool drawBack, double startDelay,
                      const std::optional<aeris::Point>& centre) = 0;
    virtual void hide(int spinnerID) = 0;
    // Returns a token; remove with removeStatusListener.
    virtual int addStatusListener(StatusListener listener) = 0;
    virtual void removeStatusListener(int token) = 0;
};

// The drawn busy spinner: a 2 x 2 grid of grey squares that a blue square walks round,
// clearing them on its first circuit and restoring them on its second; centred on its
// origin.
class QKProgressSpinner : public aeris::Sprite {
public:
    static std::shared_ptr<QKProgressSpinner> create(int blockSize, bool drawBack = false);
    void change();
    int frame() const { return iFrame; }
    int offsetPos() const { return iOffsetPos; }
    int blockSize() const { return iBlockSize; }
    std::shared_ptr<aeris::Shape> blueSquare() const { return iBlueSquare; }
    std::shared_ptr<aeris::Shape> graySquare(int i) const { return iGraySquares[i - 1]; }
    std::shared_ptr<aeris::Shape> back() const { return iBack; }
    std::shared_ptr<aeris::Sprite> all() const { return iAll; }
    std::string className() const override { return "QKProgressSpinner"; }

private:
    void build(int blockSize, bool drawBack);

    std::shared_ptr<aeris::Shape> iBack;
    std::shared_ptr<aeris::Shape> iBlueSquare;
    std::shared_ptr<aeris::Shape> iGraySquares[4];
    int iFrame = 1;
    int iMarginSize = 0;
    int iOffsetPos = 0;
    int iBlockSize = 0;
    std::shared_ptr<aeris::Sprite> iAll;
};

// The busy indicator a component attaches to one of its containers: the native spinner
// where the "activityui" context exists, else the drawn spinner, stepping every 150 ms
// after a start delay.
class QKProgressSprite : public std::enable_shared_from_this<QKProgressSprite> {
public:
    using ReadyToBlock = std::function<void(bool reported)>;
    static constexpr int SIZE_S = 0;
    static constexpr int SIZE_M = 1;
    static constexpr int SIZE_L = 2;
    static constexpr int SIZE_XL = 3;
    static constexpr double TIMER_INTERVALL_MS = 150;
    static constexpr double TIMER_DELAY_MS = 100;
    // How long wrapped work waits for a native spinner that never reports, after its delay.
    static constexpr double NATIVE_REPORT_LIMIT_MS = 2000;

    explicit QKProgressSprite(double startDelay = -1, int sizeCode = SIZE_L,
                              std::optional<aeris::Point> position = std::nullopt);
    ~QKProgressSprite();
    static std::shared_ptr<QKProgressSprite> create(double startDelay = -1, int sizeCode = SIZE_L);

    void set_sizeCode(int code) { iSizeCode = code; }
    void set_drawBack(bool flag) { iDrawBack = flag; }
    double startDelay() const { return iStartDelay; }
    int spinnerID() const { return iSpinnerID; }
    bool nativeSpinner() const { return iNativeSpinner; }
    std::shared_ptr<QKProgressSpinner> spinner() const { return iSpinner; }
    std::shared_ptr<aeris::Timer> timer() const { return iTimer; }
    static int blockSizeForCode(int code);

    void release();
    void attach(const std::shared_ptr<aeris::DisplayObjectContainer>& container,
                const std::optional<aeris::Point>& position);
    void detach();
    void refresh();
    void busyStart(ReadyToBlock readyToBlock = nullptr);
    void busyContinue();
    void busyEnd();
    void progressContinue(double loaded, double total);
    void startNativeSpinner(ReadyToBlock readyToBlock = nullptr);
    void stopNativeSpinner();

    static int wrapperCount() { return cWrapperCount; }
    // Runs the work while the native spinner shows. Without the native spinner the work
    // runs before this returns; with one, when the spinner reports, or once after the
    // delay and NATIVE_REPORT_LIMIT_MS when it never does.
    static void wrapWithNativeSpinner(double delay, std::function<void()> blockingWork);

    // The native spinner in use; by default the native host's "activityui" context.
    using ActivityUIProvider = std::function<std::shared_ptr<QKActivityUI>()>;
    static void set_activityUIProvider(ActivityUIProvider provider) { cProvider = std::move(provider); }
    static void resetForTesting();

private:
    void initNativeSpinner();
    void activityUIStatusEvent(const std::string& code);
    void refreshNativeSpinner();
    void stopTimer();

    std::shared_ptr<aeris::Timer> iTimer;
    aeris::ListenerId iTimerListener;
    std::weak_ptr<aeris::DisplayObjectContainer> iParent;
    double iStartDelay;
    std::shared_ptr<QKProgressSpinner> iSpinner;
    std::optional<aeris::Point> iPosition;
    int iSizeCode;
    bool iDrawBack = true;
    bool iNativeSpinner = false;
    ReadyToBlock iReadyToBlock;
    int iSpinnerID;
    std::shared_ptr<QKActivityUI> iActivityUI;
    int iStatusToken = -1;

    static inline int cSpinnerID = 0;
    static inline int cWrapperCount = 0;
    static inline ActivityUIProvider cProvider;
};

}  // namespace ui
