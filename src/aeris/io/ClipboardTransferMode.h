#pragma once

namespace aeris {

// Whether Clipboard::getData hands out the stored data itself or an independent copy.
struct ClipboardTransferMode {
    static constexpr const char* ORIGINAL_PREFERRED = "originalPreferred";
    static constexpr const char* ORIGINAL_ONLY = "originalOnly";
    static constexpr const char* CLONE_PREFERRED = "clonePreferred";
    static constexpr const char* CLONE_ONLY = "cloneOnly";
};

}  // namespace aeris
