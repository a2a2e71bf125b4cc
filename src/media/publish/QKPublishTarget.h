#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "neb/core/NEBMessageHandler.h"

namespace media::publish {

class QKPublishTargetObject;

// One format a target offers: a converter manager content type and its label.
struct QKPublishFormat {
    std::string contentType;
    std::string uiName;
};

// A destination projects can be published to: its label, icon, how many projects one run
// may take (-1 for any number), its formats, whether this machine can use it, and the
// object that carries out a run. Targets are objects of the UI XML (the module
// "publishTargets" of resource/ui/publish.xml, built at start); each enters the list of
// all targets when it is built, in the order built, and nothing leaves it.
class QKPublishTarget : public neb::NEBMessageHandler {
public:
    template <class Target>
    static std::shared_ptr<Target> make() {
        return neb::NEBObject::create<Target>();
    }
    static const std::vector<std::shared_ptr<QKPublishTarget>>& publishTargets();
    // The first target of the list that is a `Target` (a subclass counts); null if none.
    template <class Target>
    static std::shared_ptr<Target> getPublishTarget() {
        for (const auto& target : publishTargets())
            if (auto found = std::dynamic_pointer_cast<Target>(target)) return found;
        return nullptr;
    }
    // The gallery's channel id to its target class, in the order the gallery compares them.
    static std::shared_ptr<QKPublishTarget> getPublishTargetForChannel(const std::string& channel);
    static void resetForTesting();

    const std::string& uiName() const { return iUIName; }
    const std::string& imageID() const { return iImageID; }
    int maxFilesToPublish() const { return iMaxFilesToPublish; }
    const std::vector<QKPublishFormat>& contentTypes() const { return iContentTypes; }
    // More than one format: the user chooses before the run.
    bool hasContentTypes() const { return iContentTypes.size() > 1; }
    int getDefaultContentTypeIndex() const { return 0; }
    // A format index as a run takes it: one outside the formats counts as 0.
    int clampFormatIndex(int index) const;
    virtual bool available() const { return true; }
    virtual std::string channel() const { return {}; }

    // A new run's object over the projects (the store's files), this target its target.
    std::shared_ptr<QKPublishTargetObject> createPublishTargetObject(std::vector<aeris::Value> files);

protected:
    void construct(const aeris::XML& xml) override;
    void addFormat(const std::string& uiNameKey, const std::string& contentType);
    virtual std::shared_ptr<QKPublishTargetObject> newTargetObject();

    std::string iUIName;
    std::string iImageID;
    int iMaxFilesToPublish = -1;
    std::vector<QKPublishFormat> iContentTypes;
};

// The album: the saved photos of the photo library (the "cameraroll" context), else the
// runtime's own camera roll when it can add pictures.
class QKPublishCameraRollTarget : public QKPublishTarget {
public:
    static constexpr const char* SELECTOR = "publishCameraRoll";
    QKPublishCameraRollTarget();
    bool available() const override;
    std::string channel() const override { return SELECTOR; }

protected:
    std::shared_ptr<QKPublishTargetObject> newTargetObject() override;
};

// One mail with every project attached, when the "email" context can send.
class QKPublishMailTarget : public QKPublishTarget {
public:
    static constexpr const char* SELECTOR = "publishMail";
    QKPublishMailTarget();
    bool available() const override;
    std::string channel() const override { return SELECTOR; }

protected:
    std::shared_ptr<QKPublishTargetObject> newTargetObject() override;
};

// One JPEG to the print sheet, when a printer takes JPEG.
class QKPublishPrinterTarget : public QKPublishTarget {
public:
    static constexpr const char* SELECTOR = "publishPrinter";
    QKPublishPrinterTarget();
    bool available() const override;
    std::string channel() const override { return SELECTOR; }

protected:
    std::shared_ptr<QKPublishTargetObject> newTargetObject() override;
};

// The documents folder of the desktop user: JPEG, PNG or PSD files beside the user's own,
// in folders that mirror the store's.
class QKPublishDocumentsTarget : public QKPublishTarget {
public:
    static constexpr const char* SELECTOR = "publishDocuments";
    QKPublishDocumentsTarget();
    std::string channel() const override { return SELECTOR; }

protected:
    std::shared_ptr<QKPublishTargetObject> newTargetObject() override;
};

// Another application, through the open-in sheet: one project a run.
class QKPublishOpenInTarget : public QKPublishTarget {
public:
    static constexpr const char* SELECTOR = "publishOpenIn";
    QKPublishOpenInTarget();
    std::string channel() const override { return SELECTOR; }

protected:
    std::shared_ptr<QKPublishTargetObject> newTargetObject() override;
};

// The same sheet for a PNG only.
class QKPublishSharingTarget : public QKPublishOpenInTarget {
public:
    static constexpr const char* SELECTOR = "publishSharing";
    QKPublishSharingTarget();
    std::string channel() const override { return SELECTOR; }
};

// A folder of the cloud storage, chosen in the media browser.
class QKPublishSkyvaultTarget : public QKPublishTarget {
public:
    static constexpr const char* SELECTOR = "publishSkyvault";
    QKPublishSkyvaultTarget();
    bool available() const override;
    std::string channel() const override { return SELECTOR; }

protected:
    std::shared_ptr<QKPublishTargetObject> newTargetObject() override;
};

// One JPEG posted to the social network with a caption and an audience.
class QKPublishFacebookTarget : public QKPublishTarget {
public:
    static constexpr const char* SELECTOR = "publishFacebook";
    QKPublishFacebookTarget();
    bool available() const override;
    std::string channel() const override { return SELECTOR; }

protected:
    std::shared_ptr<QKPublishTargetObject> newTargetObject() override;
};

// The desktop editor on another computer; no channel leads to it.
class QKPublishPictorixTarget : public QKPublishTarget {
public:
    QKPublishPictorixTarget();

protected:
    std::shared_ptr<QKPublishTargetObject> newTargetObject() override;
};

// The targets of the UI XML's module "publishTargets", when none was built yet (the
// application builds them at start; a caller without a started application gets them
// here).
void buildPublishTargets();

// Binds the targets' C++ types to the handles of the application's class table.
void definePublishClasses();

}  // namespace media::publish
