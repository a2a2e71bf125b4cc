#pragma once

// The cloud stand-in as the cloud of a test: the test resolver and roots, a wiped tree and
// no cached listing, its authority trusted, its address in the configuration, the sync
// bridge registered with its log lines dropped.

#include <string>

#include "aeris/core/XML.h"
#include "aeris/net/NetworkSettings.h"
#include "engine/api/ApiTestUtil.h"
#include "engine/fs/OrvaneServer.h"
#include "engine/synclib/SyncTestUtil.h"
#include "neb/core/NEBConfiguration.h"
#include "sync/SyncBridge.h"

namespace media::test {

inline void useStandInAsCloud(ts::test::OrvaneServer& standin) {
    ts::test::UseTestResolverAndRoots();
    standin.UseAsService();
    standin.Control("{\"wipe\": 1}");
    ts::test::ForgetCache();
    aeris::NetworkSettings::setCertificateAuthorityFile(ts::test::Pki().caPem.string());
    const std::string host = "localhost:" + std::to_string(standin.port);
    neb::NEBConfiguration::initConfigs(aeris::XML::parse(
        std::string("<config><entry name=\"Tosk_clientID\" value=\"") + ts::test::kClientId +
        "\"/><entry name=\"Tosk_secret\" value=\"" + ts::test::kClientSecret + "\"/><entry name=\"Tosk_host\" value=\"" +
        host + "\"/><entry name=\"Skyvault_host\" value=\"" + host + "\"/></config>"));
    sv::sync::bridge::setLogSinkForTesting([](int, const std::string&) {});
    sv::sync::bridge::registerSyncBridge();
}

}  // namespace media::test
