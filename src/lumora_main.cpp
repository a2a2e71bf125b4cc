// The lumora executable. The application itself is not built yet; until it is, this
// opens the runtime's window with a demonstration stage: vector drawing, text fields,
// an artwork clip, and pointer, touch and key input.
//
//   lumora [--headless] [--screenshot <file.png>]
//
// --headless (or LUMORA_HEADLESS=1) runs the same stage with no window; --screenshot
// writes the stage as a PNG after the first frame and ends.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/display/TouchEvent.h"
#include "aeris/io/NativeApplication.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFieldAutoSize.h"
#include "aeris/text/TextFieldType.h"
#include "aeris/text/TextFormat.h"
#include "aeris/window/Window.h"
#include "app/QKNativeStartup.h"

namespace {

AERIS_ARTWORK_USES("lumoraDemoButton", "title", "back");

constexpr const char* kNotice =
    "Lumora: the application itself is not built yet. This window shows the runtime's "
    "demonstration stage (drawing, text, artwork and input).";

std::shared_ptr<aeris::TextField> label(const std::string& text, double size, uint32_t color, bool bold = false) {
    auto tf = std::make_shared<aeris::TextField>();
    aeris::TextFormat f("DejaVu Sans", size, color, bold);
    tf->setDefaultTextFormat(f);
    tf->setAutoSize(aeris::TextFieldAutoSize::LEFT);
    tf->setSelectable(false);
    tf->setText(text);
    return tf;
}

struct Demo {
    std::shared_ptr<aeris::Stage> stage;
    std::shared_ptr<aeris::TextField> status;
    std::shared_ptr<aeris::Sprite> canvas;
    int presses = 0;

    void say(const std::string& text) { status->setText(text); }

    void dot(double stageX, double stageY, double pressure, uint32_t color) {
        aeris::Point p = canvas->globalToLocal(aeris::Point(stageX, stageY));
        auto& g = canvas->graphics();
        g.beginFill(color, 0.8);
        g.drawCircle(p.x, p.y, 2 + 8 * std::clamp(pressure, 0.0, 1.0));
        g.endFill();
    }
};

std::shared_ptr<Demo> buildStage(int width, int height) {
    auto demo = std::make_shared<Demo>();
    auto stage = aeris::Stage::create(width, height);
    demo->stage = stage;
    stage->setColor(0xF2F4F7);

    auto heading = label("Lumora", 30, 0x1D2B3A, true);
    heading->setX(32);
    heading->setY(24);
    stage->addChild(heading);
    auto notice = label(
        "The application itself is not built yet \xE2\x80\x94 this is the runtime's "
        "demonstration stage.",
        15, 0x425466);
    notice->setX(34);
    notice->setY(70);
    stage->addChild(notice);

    auto canvas = std::make_shared<aeris::Sprite>();
    canvas->graphics().lineStyle(1, 0xB8C2CC);
    canvas->graphics().beginFill(0xFFFFFF);
    canvas->graphics().drawRoundRect(0, 0, 420, 260, 16);
    canvas->graphics().endFill();
    canvas->setX(32);
    canvas->setY(110);
    stage->addChild(canvas);
    demo->canvas = canvas;
    auto hint = label("Draw here with the mouse or your fingers", 12, 0x8795A1);
    hint->setX(44);
    hint->setY(120);
    hint->setMouseEnabled(false);
    stage->addChild(hint);

    auto input = std::make_shared<aeris::TextField>();
    input->setDefaultTextFormat(aeris::TextFormat("DejaVu Sans", 16, 0x1D2B3A));
    input->setType(aeris::TextFieldType::INPUT);
    input->setBorder(true);
    input->setBorderColor(0x9AA8B5);
    input->setBackground(true);
    input->setWidth(260);
    input->setHeight(28);
    input->setX(484);
    input->setY(150);
    input->setText("Type here");
    stage->addChild(input);
    stage->setFocus(input);

    std::weak_ptr<Demo> weak = demo;
    auto button = aeris::ArtworkLibrary::instance()->createClip("lumoraDemoButton");
    if (button) {
        button->setX(484);
        button->setY(210);
        button->setMouseChildren(false);
        button->setWidth(200);
        stage->addChild(button);
        std::weak_ptr<aeris::MovieClip> clip = button;
        auto frameOn = [clip](int frame) {
            return [clip, frame](const aeris::EventPtr&) {
                if (auto c = clip.lock()) c->gotoAndStop(frame);
            };
        };
        button->addEventListener(aeris::MouseEvent::ROLL_OVER, frameOn(2));
        button->addEventListener(aeris::MouseEvent::ROLL_OUT, frameOn(1));
        button->addEventListener(aeris::MouseEvent::MOUSE_DOWN, frameOn(3));
        button->addEventListener(aeris::MouseEvent::MOUSE_UP, frameOn(2));
        button->addEventListener(aeris::MouseEvent::CLICK, [weak](const aeris::EventPtr&) {
            if (auto d = weak.lock()) {
                d->say("Button pressed " + std::to_string(++d->presses) + " time(s); the canvas is cleared");
                d->canvas->graphics().clear();
                d->canvas->graphics().lineStyle(1, 0xB8C2CC);
                d->canvas->graphics().beginFill(0xFFFFFF);
                d->canvas->graphics().drawRoundRect(0, 0, 420, 260, 16);
                d->canvas->graphics().endFill();
            }
        });
    }

    demo->status = label("Waiting for input", 13, 0x425466);
    demo->status->setX(34);
    demo->status->setY(390);
    stage->addChild(demo->status);

    canvas->addEventListener(aeris::MouseEvent::MOUSE_DOWN, [weak](const aeris::EventPtr& e) {
        auto m = std::static_pointer_cast<aeris::MouseEvent>(e);
        if (auto d = weak.lock()) d->dot(m->stageX, m->stageY, 0.3, 0x2F6FB3);
    });
    canvas->addEventListener(aeris::MouseEvent::MOUSE_MOVE, [weak](const aeris::EventPtr& e) {
        auto m = std::static_pointer_cast<aeris::MouseEvent>(e);
        if (auto d = weak.lock(); d && m->buttonDown) d->dot(m->stageX, m->stageY, 0.3, 0x2F6FB3);
    });
    for (const char* type : {aeris::TouchEvent::TOUCH_BEGIN, aeris::TouchEvent::TOUCH_MOVE}) {
        canvas->addEventListener(type, [weak](const aeris::EventPtr& e) {
            auto t = std::static_pointer_cast<aeris::TouchEvent>(e);
            if (auto d = weak.lock()) {
                d->dot(t->stageX, t->stageY, t->pressure, t->isPrimaryTouchPoint ? 0xC0392B : 0x27AE60);
                d->say("Touch " + std::to_string(t->touchPointID) + " pressure " +
                       std::to_string(t->pressure).substr(0, 4));
            }
        });
    }
    stage->addEventListener(aeris::KeyboardEvent::KEY_DOWN, [weak](const aeris::EventPtr& e) {
        auto k = std::static_pointer_cast<aeris::KeyboardEvent>(e);
        if (auto d = weak.lock())
            d->say("Key down: key code " + std::to_string(k->keyCode) + ", character code " +
                   std::to_string(k->charCode));
    });
    stage->addEventListener(aeris::Event::RESIZE, [weak](const aeris::EventPtr&) {
        if (auto d = weak.lock())
            d->say("Stage " + std::to_string(d->stage->stageWidth()) + " x " + std::to_string(d->stage->stageHeight()) +
                   " pixels");
    });
    return demo;
}

void usage() { std::printf("usage: lumora [--headless] [--screenshot <file.png>]\n"); }

}  // namespace

int main(int argc, char** argv) {
    aeris::WindowOptions options;
    options.title = "Lumora";
    std::string screenshot;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            options.headless = true;
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
            options.headless = true;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            usage();
            return 0;
        } else {
            arguments.push_back(argv[i]);
        }
    }

    std::printf("%s\n", kNotice);
    std::fflush(stdout);

    auto loop = aeris::MainLoop::instance();
    loop->setErrorHandler([](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "lumora: %s\n", e.what());
        }
    });
    // The application's native side is ready before any stage exists.
    app::QKNativeStartup::start();
    auto app = aeris::NativeApplication::nativeApplication();
    app->setCommandLine(std::vector<std::string>(argv, argv + argc));
    app->invoke(arguments, std::filesystem::current_path().string());

    std::shared_ptr<Demo> demo;
    std::shared_ptr<aeris::Window> window;
    try {
        demo = buildStage(780, 440);
        window = aeris::Window::open(demo->stage, options);
    } catch (const aeris::Error& e) {
        std::fprintf(stderr,
                     "Lumora: %s.\n"
                     "Run it on a desktop session, or without a window: LUMORA_HEADLESS=1 or "
                     "--headless (--screenshot <file.png> saves what the stage shows).\n",
                     e.what());
        return 1;
    }

    if (!screenshot.empty()) {
        try {
            window->writePNG(screenshot);
        } catch (const aeris::Error& e) {
            std::fprintf(stderr, "lumora: %s\n", e.what());
            return 1;
        }
        std::printf("The stage was written to %s.\n", screenshot.c_str());
        return 0;
    }
    if (window->isHeadless()) std::printf("Running headless (no window); end it with Ctrl+C.\n");
    std::fflush(stdout);
    loop->run();
    window->close();
    app->relaunchIfRequested();
    return app->exitCode();
}
