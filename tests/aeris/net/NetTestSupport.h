/*
 * Turns the events of a load into short strings that a test can compare, in order, with what it
 * expects. attach() registers listeners that append one line per event; completion and errors also
 * set `ended`, which a test can wait for.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ErrorEvent.h"
#include "aeris/core/EventDispatcher.h"
#include "aeris/core/HTTPStatusEvent.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/core/SecurityErrorEvent.h"

namespace lumora::test {

// Writes down the load events of a dispatcher as short lines ("open", "status 404",
// "progress 3", "complete", "ioError 2032", ...) and notes when an end event came.
struct LoadLog {
    std::vector<std::string> lines;
    // Only HTTP_RESPONSE_STATUS events are kept here; HTTP_STATUS leaves just its line.
    std::vector<std::shared_ptr<aeris::HTTPStatusEvent>> responses;
    std::shared_ptr<aeris::ErrorEvent> error;
    bool ended = false;

    // The listeners hold a pointer to this log, so it must stay in place for as long as the target
    // can raise events.
    void attach(aeris::EventDispatcher& target) {
        target.addEventListener(aeris::Event::OPEN, [this](const aeris::EventPtr&) { lines.push_back("open"); });
        target.addEventListener(aeris::HTTPStatusEvent::HTTP_RESPONSE_STATUS, [this](const aeris::EventPtr& e) {
            auto s = std::dynamic_pointer_cast<aeris::HTTPStatusEvent>(e);
            responses.push_back(s);
            lines.push_back("response " + std::to_string(s->status()));
        });
        target.addEventListener(aeris::HTTPStatusEvent::HTTP_STATUS, [this](const aeris::EventPtr& e) {
            lines.push_back("status " + std::to_string(std::dynamic_pointer_cast<aeris::HTTPStatusEvent>(e)->status()));
        });
        target.addEventListener(aeris::ProgressEvent::PROGRESS, [this](const aeris::EventPtr& e) {
            auto p = std::dynamic_pointer_cast<aeris::ProgressEvent>(e);
            // Without the cast, a floating-point count would be written as "progress 3.000000".
            lines.push_back("progress " + std::to_string(static_cast<long long>(p->bytesLoaded())));
        });
        target.addEventListener(aeris::Event::COMPLETE, [this](const aeris::EventPtr&) {
            lines.push_back("complete");
            ended = true;
        });
        // Both error kinds share this listener; the event's type gives the line its first word, as
        // in "ioError 2032".
        auto onError = [this](const aeris::EventPtr& e) {
            error = std::dynamic_pointer_cast<aeris::ErrorEvent>(e);
            lines.push_back(e->type() + " " + std::to_string(error->errorID()));
            ended = true;
        };
        target.addEventListener(aeris::IOErrorEvent::IO_ERROR, onError);
        target.addEventListener(aeris::SecurityErrorEvent::SECURITY_ERROR, onError);
    }

    // The lines without progress, which depends on how the bytes were cut.
    std::vector<std::string> milestones() const {
        std::vector<std::string> out;
        for (const auto& l : lines) {
            // With a start position of 0, rfind() can match only at the beginning, which makes
            // this a prefix test.
            if (l.rfind("progress", 0) != 0) out.push_back(l);
        }
        return out;
    }
    std::string last() const { return lines.empty() ? std::string() : lines.back(); }
};

}  // namespace lumora::test
