#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aeris/core/Value.h"

namespace metrion {

// The client's settings files: one object of the runtime's binary object format per file
// in the application's private storage folder, replaced atomically (a crash leaves the
// old or the new file). A file that cannot be decoded reads as empty: a damaged answer
// counts as no answer, never as one.
class TallyscopeSettings {
public:
    static constexpr const char* NAMESPACE_OID = "6ba7b812-9dad-11d1-80b4-00c04fd430c8";
    static constexpr std::size_t UDID_PART_MAX_LENGTH = 16;

    // Where the files are kept (the private storage folder unless a test says otherwise).
    static std::filesystem::path folder();
    static void setFolderForTesting(std::optional<std::filesystem::path> folder);

    // The stored object; an empty map when the file is missing or damaged.
    static aeris::Value readObject(const std::string& file);
    // The member `key`, or `defaultValue` when the file or the key is missing.
    static aeris::Value readProp(const std::string& file, const std::string& key, const aeris::Value& defaultValue);
    // Throws IOError when the file cannot be written; the old file then stays.
    static void writeProp(const std::string& file, const std::string& key, const aeris::Value& value);
    static bool exists(const std::string& file);
    static void remove(const std::string& file);

    // The visitor id: the first 32 hex digits of SHA-1(NAMESPACE_OID + text), split 16-16.
    static std::string hash(std::string_view text);
    // 8-4-4-4-12 upper-case hex digits; digits 24-31 are the time's low 32 bits.
    static std::string createRandomUUID(double nowMs, const std::function<double()>& random);
};

// The read-only build properties file (KEY=VALUE lines); only the ten names below are kept.
class BuildPropInformation {
public:
    static constexpr const char* BUILD_PROP_FILE = "/system/build.prop";
    static constexpr const char* MODEL = "ro.product.model";
    static constexpr const char* MANUFACTURER = "ro.product.manufacturer";
    static const std::vector<std::string>& PROPS();

    explicit BuildPropInformation(std::filesystem::path path = BUILD_PROP_FILE) : iPath(std::move(path)) {}
    // Throws IOError when the file cannot be read.
    void loadFile();
    void loadText(std::string_view text);
    std::optional<std::string> getProp(const std::string& name) const;

private:
    std::filesystem::path iPath;
    std::map<std::string, std::string> iData;
};

}  // namespace metrion
