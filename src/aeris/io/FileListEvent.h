/*
 * Carries the result of a directory listing, or of a choice of several files, to event listeners
 * as a list of shared File objects.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Event.h"

namespace aeris {

// A declaration is enough for shared_ptr<File>, so this header need not include File.h.
class File;

// The answer of an asynchronous directory listing: the folder's entries as Files.
class FileListEvent : public Event {
public:
    static constexpr const char* DIRECTORY_LISTING = "directoryListing";
    static constexpr const char* SELECT_MULTIPLE = "selectMultiple";

    FileListEvent(std::string type, bool bubbles = false, bool cancelable = false,
                  std::vector<std::shared_ptr<File>> files = {})
        : Event(std::move(type), bubbles, cancelable), files(std::move(files)) {}

    std::vector<std::shared_ptr<File>> files;

    // Copies the list but not the Files: both events point to the same objects.
    std::shared_ptr<Event> clone() const override { return std::make_shared<FileListEvent>(*this); }
    std::string className() const override { return "FileListEvent"; }
};

}  // namespace aeris
