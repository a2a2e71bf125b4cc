#pragma once

#include <string>

namespace aeris {

// Process-wide settings of URL loading. Any thread. ("app:/" and relative URLs resolve
// into File::applicationDirectoryPath(), the same folder File uses.)
class NetworkSettings {
public:
    // A PEM file of certificates to trust instead of the system's store (tests point it at
    // their own authority); empty means the system's store. Verification stays on.
    static void setCertificateAuthorityFile(const std::string& path);
    static std::string certificateAuthorityFile();
};

}  // namespace aeris
