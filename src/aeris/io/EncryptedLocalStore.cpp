#include "aeris/io/EncryptedLocalStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <filesystem>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Eintr.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Value.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/io/FileErrors.h"
#include "aeris/io/SecretBox.h"
#include "aeris/io/StoreCodec.h"
#include "aeris/io/Warnings.h"

namespace aeris {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolder = "EncryptedLocalStore";
constexpr const char* kKeyFile = "key";
constexpr const char* kStoreFile = "items";
constexpr const char* kLockFile = "lock";
constexpr std::string_view kMagic = "LMELS001";
// Authenticated with every seal, so a sealed file of another kind never opens as this one.
constexpr std::string_view kContext = "lumora encrypted local store v1";

fs::path folder() {
    fs::path dir = File::applicationStoragePath() / kFolder;
    atomicFile::makePrivateDirectories(dir);
    return dir;
}

// Secrets leave memory as soon as they are done with.
struct Wiped {
    std::string bytes;
    ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Held from reading the store to writing it back, so processes that change the store at
// the same time take turns instead of overwriting each other's items.
class StoreLock {
public:
    StoreLock() : fd_(::open((folder() / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        if (fd_ < 0) fileErrors::raiseErrno(errno);
        if (aeris::retryOnEintr([&] { return ::flock(fd_, LOCK_EX); }) != 0) {
            int err = errno;
            ::close(fd_);
            fileErrors::raiseErrno(err);
        }
    }
    ~StoreLock() { ::close(fd_); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    int fd_;
};

SecretBox::Key readOrCreateKey(const fs::path& dir) {
    fs::path path = dir / kKeyFile;
    SecretBox::Key key{};
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        key = SecretBox::randomKey();
        if (atomicFile::create(path, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), 0600))
            return key;
        // Another process placed its key first; that one counts.
        OPENSSL_cleanse(key.data(), key.size());
        return readOrCreateKey(dir);
    }
    if (fd < 0) fileErrors::raiseErrno(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fileErrors::raise(errorIds::ACCESS_DENIED);
    }
    if (st.st_mode & 077) {
        logWarning("the encrypted store's key could be read by others; access narrowed to its owner");
        ::fchmod(fd, 0600);
    }
    ssize_t n = ::read(fd, key.data(), key.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(key.size())) {
        // Without the key the items are lost anyway; a fresh key keeps the store usable.
        logWarning("the encrypted store's key is damaged; a new key is made and earlier items are lost");
        fs::remove(path);
        return readOrCreateKey(dir);
    }
    return key;
}

struct Store {
    fs::path dir;
    SecretBox box;
    Value items;  // name -> ByteArray
};

Store open() {
    fs::path dir = folder();
    SecretBox::Key key = readOrCreateKey(dir);
    Store store{dir, SecretBox(key), Value::map()};
    OPENSSL_cleanse(key.data(), key.size());

    fs::path path = dir / kStoreFile;
    auto sealed = atomicFile::read(path);
    if (!sealed) return store;
    std::optional<std::string> plain;
    if (sealed->size() >= kMagic.size() && std::string_view(*sealed).substr(0, kMagic.size()) == kMagic)
        plain = store.box.open(std::string_view(*sealed).substr(kMagic.size()), kContext);
    Wiped wiped{plain ? std::move(*plain) : std::string()};
    std::optional<Value> items = plain ? storeCodec::decode(wiped.bytes) : std::nullopt;
    if (items && items->isMap()) {
        store.items = *items;
        return store;
    }
    logWarning("the encrypted store cannot be opened (damaged, or sealed under another key); starting empty");
    std::error_code ec;
    fs::rename(path, path.string() + ".damaged", ec);
    return store;
}

void save(const Store& store) {
    Wiped plain{storeCodec::encode(store.items)};
    std::string sealed(kMagic);
    sealed += store.box.seal(plain.bytes, kContext);
    atomicFile::write(store.dir / kStoreFile, sealed, 0600);
}

}  // namespace

std::shared_ptr<ByteArray> EncryptedLocalStore::getItem(const std::string& name) {
    // Nothing stored yet: a read makes no folder and no key, so a full disk or a home that
    // cannot be written still starts. (The items file appears whole, by rename.)
    std::error_code ec;
    if (!fs::exists(File::applicationStoragePath() / kFolder / kStoreFile, ec)) return nullptr;
    StoreLock lock;
    Store store = open();
    auto item = store.items[name].asObject<ByteArray>();
    return item ? item->clone() : nullptr;
}

void EncryptedLocalStore::setItem(const std::string& name, const ByteArray& data, bool /*stronglyBound*/) {
    if (name.empty()) throw ArgumentError("Error #2007: The name must not be empty.", errorIds::NULL_PARAMETER);
    StoreLock lock;
    Store store = open();
    store.items.set(
        name, std::make_shared<ByteArray>(std::string_view(reinterpret_cast<const char*>(data.data()), data.length())));
    save(store);
}

void EncryptedLocalStore::removeItem(const std::string& name) {
    StoreLock lock;
    Store store = open();
    if (store.items.remove(name)) save(store);
}

void EncryptedLocalStore::reset() {
    StoreLock lock;
    Store store = open();
    store.items = Value::map();
    save(store);
}

}  // namespace aeris
