#pragma once

#include <filesystem>
#include <string>

namespace lumora::test {

// A fresh key and self-signed certificate for `hostName` (subject and subjectAltName),
// written under `folder`: serverPem holds key and certificate for the server, caPem only
// the certificate, for the client to trust.
struct TestCertificate {
    std::filesystem::path serverPem;
    std::filesystem::path caPem;

    static TestCertificate create(const std::filesystem::path& folder, const std::string& hostName);
};

}  // namespace lumora::test
