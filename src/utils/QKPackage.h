#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/XML.h"
#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class ByteArray;
}

namespace utils {

// Named pieces of data (XML documents or bytes) bundled into one byte sequence.
//
// Binary form, big-endian 32-bit integers: version | n | n bytes of one zlib stream of
//   count | per entry: id (16-bit length + UTF-8) | type | L | L bytes
// XML form: <package version="v"><chunk id="..." type="0">element</chunk>...</package>,
// used only when the configuration entry "writeBinary" exists and is not "true" and every
// entry is XML: a package holding bytes is always written binary, since the XML form
// cannot carry them. Readers tell the forms apart by the first byte ("<").
//
// The binary reader treats its input as hostile: known version, n equal to the bytes
// that follow, a bounded inflate, counts and lengths within the body, nothing left over.
// A package that fails to read keeps what it held.
class QKPackage : public neb::NEBMessageHandler {
public:
    static constexpr int DATA_TYPE_XML = 0;
    static constexpr int DATA_TYPE_BINARY = 1;
    static constexpr int DATA_TYPE_BITMAP = 2;  // ARGB bytes, straight colour, rows top-down
    static constexpr int VERSION_00 = 0;
    static constexpr int VERSION_01 = 1;
    static constexpr int VERSION_02 = 2;
    static constexpr int cCurrentVersion = VERSION_02;
    // The largest body the reader inflates.
    static constexpr std::size_t kMaxBodyBytes = std::size_t(512) << 20;

    struct Entry {
        std::string id;
        std::shared_ptr<aeris::ByteArray> data;
        int type = DATA_TYPE_BINARY;
    };

    QKPackage();

    static int appVersion() { return cCurrentVersion; }
    static std::shared_ptr<QKPackage> currentPackage();
    // A new package, read from `bytes` when given; null when they do not read.
    static std::shared_ptr<QKPackage> createPackage(const std::shared_ptr<aeris::ByteArray>& bytes = nullptr);
    // The version of a package of either form; -1 when there is none to read.
    static int getPackageVersion(aeris::ByteArray& bytes);

    int version() const { return iVersion; }
    void setVersion(int version) { iVersion = version; }
    const std::vector<Entry>& entries() const { return iDataArray; }

    // The stack of current packages (where layers store their pixels while writing).
    static void push(const std::shared_ptr<QKPackage>& package);
    static void pop();

    std::string createID(const std::string& id) const;
    static Entry createDataInfo(const std::string& id, std::shared_ptr<aeris::ByteArray> data,
                                int type = DATA_TYPE_BINARY);
    const Entry* getInfoForID(const std::string& id) const;
    // Stores the bytes by reference; returns the id actually used.
    std::string addData(const std::string& id, std::shared_ptr<aeris::ByteArray> data, int type = DATA_TYPE_BINARY);
    std::optional<Entry> removeData(const std::string& id);
    std::shared_ptr<aeris::ByteArray> getData(const std::string& id) const;
    std::string addXMLData(const std::string& id, const aeris::XML& xml);
    // Null XML when the id is absent or its bytes are not XML.
    aeris::XML getXMLData(const std::string& id) const;
    // Empties every entry's bytes; ids and types stay.
    void dispose();

    std::shared_ptr<aeris::ByteArray> createByteArray() const;
    // False, with the package unchanged, when the bytes are not a package.
    bool setFromByteArray(aeris::ByteArray& bytes);
    std::shared_ptr<aeris::ByteArray> createXMLByteArray() const;
    bool setFromXMLByteArray(aeris::ByteArray& bytes);

private:
    bool writesXML() const;

    int iVersion = cCurrentVersion;
    std::vector<Entry> iDataArray;
};

}  // namespace utils
