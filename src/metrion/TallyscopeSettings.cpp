#include "metrion/TallyscopeSettings.h"

#include <cmath>
#include <cstdio>
#include <span>

#include "aeris/core/Amf3.h"
#include "aeris/core/Errors.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "metrion/SHA1.h"

namespace metrion {

namespace {

std::optional<std::filesystem::path>& folderOverride() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}

std::span<const std::uint8_t> settingBytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::filesystem::path TallyscopeSettings::folder() {
    if (folderOverride()) return *folderOverride();
    return aeris::File::applicationStoragePath();
}

void TallyscopeSettings::setFolderForTesting(std::optional<std::filesystem::path> folder) {
    folderOverride() = std::move(folder);
}

aeris::Value TallyscopeSettings::readObject(const std::string& file) {
    try {
        const auto bytes = aeris::atomicFile::read(folder() / file);
        if (!bytes) return aeris::Value::map();
        std::size_t consumed = 0;
        aeris::Value value = aeris::amf3::read(settingBytes(*bytes), consumed);
        return value.isMap() ? value : aeris::Value::map();
    } catch (const std::exception&) {
        return aeris::Value::map();
    }
}

aeris::Value TallyscopeSettings::readProp(const std::string& file, const std::string& key,
                                          const aeris::Value& defaultValue) {
    const aeris::Value object = readObject(file);
    if (!object.has(key)) return defaultValue;
    const aeris::Value& value = object.get(key);
    return value.isUndefined() ? aeris::Value::null() : value;
}

void TallyscopeSettings::writeProp(const std::string& file, const std::string& key, const aeris::Value& value) {
    aeris::Value object = readObject(file);
    object.set(key, value);
    std::vector<std::uint8_t> bytes;
    aeris::amf3::write(bytes, object);
    aeris::atomicFile::makePrivateDirectories(folder());
    aeris::atomicFile::write(folder() / file,
                             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool TallyscopeSettings::exists(const std::string& file) {
    std::error_code error;
    return std::filesystem::exists(folder() / file, error);
}

void TallyscopeSettings::remove(const std::string& file) {
    std::error_code error;
    std::filesystem::remove(folder() / file, error);
}

std::string TallyscopeSettings::hash(std::string_view text) {
    std::string input = NAMESPACE_OID;
    input += text;
    const std::string digest = SHA1::hash(input);
    return digest.substr(0, UDID_PART_MAX_LENGTH) + "-" + digest.substr(UDID_PART_MAX_LENGTH, UDID_PART_MAX_LENGTH);
}

std::string TallyscopeSettings::createRandomUUID(double nowMs, const std::function<double()>& random) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out(36, '0');
    auto randomDigit = [&] { return kDigits[static_cast<int>(std::floor(random() * 16)) & 15]; };
    for (int i = 0; i < 24; ++i) out[i] = (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : randomDigit();
    char time[9];
    std::snprintf(time, sizeof time, "%08X", static_cast<unsigned>(static_cast<std::uint64_t>(nowMs) & 0xFFFFFFFFu));
    for (int i = 0; i < 8; ++i) out[24 + i] = time[i];
    for (int i = 32; i < 36; ++i) out[i] = randomDigit();
    return out;
}

const std::vector<std::string>& BuildPropInformation::PROPS() {
    static const std::vector<std::string> kProps = {
        "net.bt.name",      "ro.build.version.release", "ro.build.display.id", "ro.build.version.sdk",
        "ro.product.model", "ro.product.name",          "ro.product.device",   "ro.product.manufacturer",
        "ro.product.cpu.abi", "ro.product.board"};
    return kProps;
}

void BuildPropInformation::loadFile() {
    const auto text = aeris::atomicFile::read(iPath);
    if (!text) throw aeris::IOError("build properties missing", aeris::errorIds::FILE_NOT_FOUND);
    loadText(*text);
}

void BuildPropInformation::loadText(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        for (const std::string& name : PROPS()) {
            if (line.substr(0, name.size()) != name) continue;
            const std::size_t eq = line.find('=');
            const bool twoParts = eq != std::string_view::npos && line.find('=', eq + 1) == std::string_view::npos;
            iData[name] = twoParts ? std::string(line.substr(eq + 1)) : std::string();
            break;
        }
    }
}

std::optional<std::string> BuildPropInformation::getProp(const std::string& name) const {
    const auto it = iData.find(name);
    if (it == iData.end()) return std::nullopt;
    return it->second;
}

}  // namespace metrion
