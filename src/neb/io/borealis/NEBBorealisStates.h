#pragma once

namespace neb {

// The state names the cloud storage classes answer their requesters with.
struct NEBBorealisStates {
    static constexpr const char* STATE_ERROR = "borealisError";
    static constexpr const char* STATE_PROGRESS = "borealisProgress";
    static constexpr const char* STATE_BROWSE = "borealisBrowse";
    static constexpr const char* STATE_BROWSE_SELECTED = "borealisBrowseSelected";
    static constexpr const char* STATE_BROWSE_CANCEL = "borealisBrowseCancel";
    static constexpr const char* STATE_CREATED = "borealisCreated";
    static constexpr const char* STATE_DELETED = "borealisDeleted";
    static constexpr const char* STATE_SAVED = "borealisSaved";
    static constexpr const char* STATE_UPDATED = "borealisUpdated";
    static constexpr const char* STATE_COMPLETE = "borealisComplete";
    static constexpr const char* STATE_LOADED = "borealisLoaded";
    static constexpr const char* STATE_CANCELED = "borealisCanceled";
};

}  // namespace neb
