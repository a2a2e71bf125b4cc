#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace lumora::test {

// Update packages written by Python's zipfile and the zip tool (update_package.py: the
// kinds it knows), signed with a fresh Ed25519 key by the openssl tool.
class UpdatePackages {
public:
    static void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

    std::string package(const std::string& kind, const std::string& version = "2.1.0") {
        const std::string name = kind + "-" + version + ".zip";
        run("/usr/bin/python3 '" + (sourceDir() / "tests/aeris/io/update_package.py").string() + "' '" +
            (work / name).string() + "' " + kind + " '" + version + "'");
        return work.read(name);
    }
    // The PEM public key a build would trust.
    std::string publicKey() {
        if (!std::filesystem::exists(work / "key.pem")) {
            run("openssl genpkey -algorithm ed25519 -out '" + (work / "key.pem").string() + "' 2>/dev/null");
            run("openssl pkey -in '" + (work / "key.pem").string() + "' -pubout -out '" + (work / "pub.pem").string() +
                "'");
        }
        return work.read("pub.pem");
    }
    // The signature, base64.
    std::string sign(const std::string& bytes) {
        publicKey();
        work.write("signed", bytes);
        run("openssl pkeyutl -sign -rawin -inkey '" + (work / "key.pem").string() + "' -in '" +
            (work / "signed").string() + "' -out '" + (work / "sig").string() + "'");
        run("openssl base64 -A -in '" + (work / "sig").string() + "' -out '" + (work / "sig.b64").string() + "'");
        return work.read("sig.b64");
    }
    // Lower-case hex.
    std::string sha256(const std::string& bytes) {
        work.write("hashed", bytes);
        run("openssl dgst -sha256 -r '" + (work / "hashed").string() + "' | cut -c1-64 > '" + (work / "hash").string() +
            "'");
        std::string hash = work.read("hash");
        while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
        return hash;
    }

    TempDir work;
};

}  // namespace lumora::test
