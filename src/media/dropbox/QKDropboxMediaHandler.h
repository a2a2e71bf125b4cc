#pragma once

#include <string>

#include "media/QKMediaHandler.h"

namespace media {

// The Dropbox import source ("qkdropboxmediahandler"): the base source as it is, with
// nothing of its own.
class QKDropboxMediaHandler : public QKMediaHandler {
public:
    std::string className() const override { return "QKDropboxMediaHandler"; }
};

}  // namespace media
