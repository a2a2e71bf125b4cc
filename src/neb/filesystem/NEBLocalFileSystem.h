#pragma once

#include <memory>
#include <string>
#include <vector>

#include "neb/filesystem/NEBFileSystem.h"

namespace aeris {
class File;
}

namespace neb {

// The device's own files. A framework path is the id followed by the native path
// ("localFS/var/x" is /var/x); the root names "/", or the drives when the operating
// system id is "NEBOSWindows" (then "localFS/C:/x" is C:/x).
//
// Listing and loading run in the background; the other operations do their work at
// once and answer on a later turn. Saving writes a temporary file beside the target,
// syncs and renames it, so a failure keeps the old content; saving an object without
// content is refused. Moves and copies never overwrite.
class NEBLocalFileSystem : public NEBFileSystem {
public:
    static constexpr const char* OS_WINDOWS = "NEBOSWindows";

    NEBLocalFileSystem();

    // The operating system id the drive rules look at ("NEBOSLinux" unless set).
    const std::string& get_os() const { return iOS; }
    void set_os(const std::string& os) { iOS = os; }

    NEBFilePtr getNewFileObject() override;
    NEBFilePtr resolvePath(const NEBFile& directory, const std::string& relativePath) override;
    std::string toNativePath(const std::string& pathname) const override;
    std::string getURL(const NEBFile& file) override;
    NEBFileArray generateNebFileArray(const std::vector<std::shared_ptr<aeris::File>>& files);

    // Makes the runtime clipboard's file lists framework files: files of local file
    // systems go out as runtime files (others are left out, runtime files pass; anything
    // else is the type error and nothing is put), and come back as files of the first
    // registered local file system (an empty list without one).
    static void connectClipboard();

    void exists(const NEBFilePtr& file, NEBFileReply reply) override;
    void isDeletable(const NEBFilePtr& file, NEBFileReply reply) override;
    void getDirectory(const NEBFilePtr& directory, NEBFileReply reply) override;
    void getRootDirectories(NEBFileReply reply) override;
    void loadFile(const NEBFilePtr& file, NEBFileReply reply) override;
    void saveFile(const NEBFilePtr& file, NEBFileReply reply) override;
    void deleteFile(const NEBFilePtr& file, NEBFileReply reply) override;
    void deleteDirectory(const NEBFilePtr& directory, bool withContents, NEBFileReply reply) override;
    void moveToTrash(const NEBFilePtr& file, NEBFileReply reply) override;
    void moveFile(const NEBFilePtr& source, const NEBFilePtr& destination, NEBFileReply reply) override;
    void copyFile(const NEBFilePtr& source, const NEBFilePtr& destination, NEBFileReply reply) override;
    void createDirectory(const NEBFilePtr& directory, NEBFileReply reply) override;

    bool exists_sync(const NEBFile& file) override;
    // Whether the entry exists and its folder lets this process remove it.
    bool isDeletable_sync(const NEBFile& file) override;
    NEBFileArray getDirectory_sync(const NEBFile& directory) override;
    NEBFileArray getRootDirectories_sync() override;
    void loadFile_sync(NEBFile& file) override;
    void saveFile_sync(NEBFile& file) override;
    void deleteFile_sync(const NEBFile& file) override;
    void deleteDirectory_sync(const NEBFile& directory, bool withContents) override;
    void moveToTrash_sync(const NEBFile& file) override;
    void moveFile_sync(NEBFile& source, const NEBFile& destination) override;
    void copyFile_sync(const NEBFile& source, const NEBFile& destination) override;
    void createDirectory_sync(const NEBFile& directory) override;

    std::string className() const override { return "NEBLocalFileSystem"; }

private:
    std::shared_ptr<aeris::File> platformFile(const NEBFile& file) const;
    bool isWindowsRoot(const NEBFile& directory) const;
    // Runs `work` now unless busy; answers its completion or its platform error later.
    void runGuarded(const NEBFileReply& reply, std::function<void()> queued, const std::function<void()>& work);

    std::string iOS = "NEBOSLinux";
};

}  // namespace neb
