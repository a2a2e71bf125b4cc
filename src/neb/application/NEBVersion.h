#pragma once

namespace neb {

// The framework's build identity, shown in about boxes and compared by the updater.
class NEBVersion {
public:
    static constexpr const char* buildVersion = "1.0";
    static constexpr const char* buildNumber = "main";
    static constexpr const char* buildDate = "main";
};

}  // namespace neb
