#pragma once

// The preference store that keeps the worksets, and a later start of the program over the
// same storage folder.

#include "aeris/core/XML.h"
#include "aeris/io/SharedObject.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/resource/NEBResource.h"

namespace neb::test {

// "mainPrefs" as a program declares it.
inline void declareMainPrefs() {
    NEBResource::loadResource(aeris::XML::parse(
        R"(<resource><xmlResource id="mainPrefs"><prefs sub="1" current=""/></xmlResource></resource>)"));
}

// What a new start finds: the stores written, then read anew, and the preferences with them.
inline void reopenStores() {
    aeris::SharedObject::flushAll();
    aeris::SharedObject::resetForTesting();
    NEBPrefs::resetForTesting();
    declareMainPrefs();
}

}  // namespace neb::test
