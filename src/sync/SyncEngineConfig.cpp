// "version" and "config": each replaced whole through a synced temporary file renamed over
// it, so a crash leaves the old or the new content, never a cut one.
#include <string>

#include "aeris/core/Errors.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "sync/JSON.h"
#include "sync/SyncEngine.h"
#include "sync/SyncEngineLogger.h"

namespace sv::sync {

namespace {

namespace Log = SyncEngineLogger;

// The runtime's length-prefixed UTF form: 16-bit big-endian byte count, then the bytes.
std::string prefixed(const std::string& text) {
    // The count has only two bytes, so 65535 is the longest length it can hold; a longer text
    // would be written with a wrong count.
    if (text.size() > 0xFFFF) throw aeris::RangeError("text too long for a length-prefixed string");
    std::string out;
    // High byte first: a text of 300 bytes starts with 0x01 0x2C.
    out += char(text.size() >> 8);
    out += char(text.size() & 0xFF);
    return out + text;
}

std::string unprefixed(const std::string& bytes) {
    if (bytes.size() < 2) throw aeris::EOFError("the length of the text is cut short");
    // The casts keep a byte of 0x80 or more from turning negative where char is signed. 0x01 0x2C
    // gives 1 * 256 + 44 = 300.
    const std::size_t n = (std::size_t(static_cast<unsigned char>(bytes[0])) << 8) | static_cast<unsigned char>(bytes[1]);
    if (bytes.size() < 2 + n) throw aeris::EOFError("the text is cut short");
    return bytes.substr(2, n);
}

std::string readWhole(const std::shared_ptr<aeris::File>& file, const char* missing) {
    auto bytes = aeris::atomicFile::read(file->nativePath());
    if (!bytes) throw aeris::IOError(missing);
    return *bytes;
}

// Logs the text of whatever work() throws, then throws an IOError with the fixed message in its
// place, so the precise cause is found only in the log.
template <class F>
void replacingErrors(const char* message, F work) {
    try {
        work();
    } catch (const std::exception& e) {
        Log::error({e.what()});
        throw aeris::IOError(message);
    }
}

}  // namespace

void SyncEngine::readVersion() {
    replacingErrors("SyncEngine failed to read version.", [this] {
        m_internalVersion = unprefixed(readWhole(versionFile(), "SyncEngine version does not exist."));
    });
}

void SyncEngine::writeVersion() {
    replacingErrors("SyncEngine failed to write internal version.",
                    [this] { aeris::atomicFile::write(versionFile()->nativePath(), prefixed(m_internalVersion), 0644); });
}

// Depends on m_internalVersion to know the file's form, so readVersion() has to come first.
void SyncEngine::readConfig() {
    std::string text;
    replacingErrors("SyncEngine failed to read config.", [this, &text] {
        text = readWhole(configFile(), "SyncEngine config does not exist.");
        // Only the 1.0 form carries the length prefix; later ones are plain JSON, whose first two
        // bytes must not be taken for a count.
        if (m_internalVersion == SYNC_VERSION_INTERNAL_1_0) text = unprefixed(text);
    });
    replacingErrors("SyncEngine config is invalid.", [this, &text] {
        aeris::Value v = JSON::decode(text, true);
        m_config = v.isUndefined() ? aeris::Value::null() : v;
        // A 1.0 config is written back at once without its prefix, since writeConfig() knows only
        // the plain form.
        if (m_internalVersion == SYNC_VERSION_INTERNAL_1_0) writeConfig();
    });
}

void SyncEngine::writeConfig() {
    // The member itself is replaced too, so a null left by readConfig() becomes an empty map in
    // memory as well as on disk.
    if (!m_config.isMap() && !m_config.isArray()) m_config = aeris::Value::map();
    replacingErrors("SyncEngine failed to write config.",
                    [this] { aeris::atomicFile::write(configFile()->nativePath(), JSON::encode(m_config), 0600); });
}

}  // namespace sv::sync
