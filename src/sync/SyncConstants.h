#pragma once

#include <cstdint>
#include <string>

// The sync library's vocabulary: file statuses and activities, network states, version.
namespace sv::sync {

namespace SyncFileStatus {
inline constexpr const char* SYNCHRONIZED = "synchronized";
inline constexpr const char* UNSYNCHRONIZED_UPLOAD = "unsynchronized_upload";
inline constexpr const char* UNSYNCHRONIZED_DOWNLOAD = "unsynchronized_download";
inline constexpr const char* UNSYNCHRONIZED_CONFLICT = "unsynchronized_conflict";
}  // namespace SyncFileStatus

namespace SyncFileActivity {
inline constexpr const char* NONE = "none";
inline constexpr const char* UPLOADING = "uploading";
inline constexpr const char* DOWNLOADING = "downloading";
}  // namespace SyncFileActivity

// Four shared states, compared by identity (pointers to the constants).
class NetworkState {
public:
    static const NetworkState UNKNOWN;
    static const NetworkState OFFLINE;
    static const NetworkState WIFI;
    static const NetworkState MOBILE;

    const std::string& toString() const { return m_type; }

private:
    explicit NetworkState(std::string type) : m_type(std::move(type)) {}
    std::string m_type;
};

namespace SyncVersion {
constexpr std::uint32_t major = 1;
constexpr std::uint32_t minor = 0;
constexpr std::uint32_t dot = 0;
// The digits of the revision keyword "$Change: 26956 $".
std::uint32_t change();
// "1.0.0.26956".
std::string version();
}  // namespace SyncVersion

}  // namespace sv::sync
