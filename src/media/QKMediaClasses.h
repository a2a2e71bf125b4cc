#pragma once

namespace media {

// Puts the media browser's classes in the class registry under their element names:
// "qkmediahandler", "qkmediamanager", "qkmedialistcontrol", "qkdelegateimageview",
// "qkmediatabbarcontrol", "qkmediacurtaincontrol", "qkmediacollector" and
// "qkgallerypathcontrol". Once per
// process; the caller consolidates the registry.
class QKMediaClasses {
public:
    static void define();
};

}  // namespace media
