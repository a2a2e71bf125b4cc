/*
 * Passes mail, attachment and spinner requests to two native contexts, "email" and "activityui",
 * each with its own slot that contextInSlot() is given on every access. A method fetches its
 * context once, returns its fallback if that is null, and otherwise makes a single native call.
 * Nothing is remembered between calls except the two contexts, so attachment paths and spinner ids
 * are the caller's to keep.
 */
#include "extension/QKMail.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/QKExtensionIDs.h"

namespace extension {

using aeris::Value;

namespace {

// Returns a reference so that the slot itself can be filled and cleared, not a copy of the
// pointer.
std::shared_ptr<aeris::ExtensionContext>& mailContext() {
    static std::shared_ptr<aeris::ExtensionContext> c;
    return c;
}
std::shared_ptr<aeris::ExtensionContext>& activityContext() {
    static std::shared_ptr<aeris::ExtensionContext> c;
    return c;
}

// The two classes register separately, as each clears only its own slot.
const aeris::ClassState::Entry kQKMailState(&QKMail::resetForTesting);
const aeris::ClassState::Entry kQKActivityUIState(&QKActivityUI::resetForTesting);

// Keeps a native answer that is not text from being read as a string.
std::string mailTextOr(const Value& v, const std::string& otherwise) { return v.isString() ? v.asString() : otherwise; }

}  // namespace

std::shared_ptr<aeris::ExtensionContext> QKMail::getExtensionContext() { return contextInSlot(mailContext(), "email"); }
bool QKMail::isAvailable() { return getExtensionContext() != nullptr; }

bool QKMail::canSendMail() {
    auto context = getExtensionContext();
    return context && context->call("canSendMail").asBool();
}

// The paths become one script array, in the caller's order; with no attachments an empty array
// goes out, not null.
bool QKMail::sendMail(const std::string& subject, const std::string& body, const std::string& mimeType,
                      const std::vector<std::string>& attachments) {
    auto context = getExtensionContext();
    if (!context) return false;
    std::vector<Value> paths(attachments.begin(), attachments.end());
    return context->call("sendMail", subject, body, mimeType, Value::array(std::move(paths))).asBool();
}

// Three kinds of answer are possible: kNotAvailable without a context, the native text as it is,
// or "" when the native side gave no text. Null `bytes` still reach the native side, as an
// explicit null.
std::string QKMail::saveFile(const ByteArrayPtr& bytes, const std::string& mimeType, const std::string& name,
                             double keepExisting) {
    auto context = getExtensionContext();
    if (!context) return kNotAvailable;
    return mailTextOr(context->call("saveFile", bytes ? Value(bytes) : Value(nullptr), mimeType, name, keepExisting), "");
}

std::string QKMail::copyFile(const std::string& sourcePath, const std::string& mimeType, const std::string& name,
                             double keepExisting) {
    auto context = getExtensionContext();
    if (!context) return kNotAvailable;
    return mailTextOr(context->call("copyFile", sourcePath, mimeType, name, keepExisting), "");
}

// Does nothing without a context, and the native answer is dropped.
void QKMail::releaseFile(const std::string& path) {
    if (auto context = getExtensionContext()) context->call("releaseFile", path);
}

// Lets go of this class's reference; a context still held elsewhere lives on.
void QKMail::resetForTesting() { mailContext() = nullptr; }

std::shared_ptr<aeris::ExtensionContext> QKActivityUI::getExtensionContext() {
    return contextInSlot(activityContext(), "activityui");
}
bool QKActivityUI::isAvailable() { return getExtensionContext() != nullptr; }

bool QKActivityUI::showActivityUI(int id, int blockSize, bool drawBack, double startDelay,
                                  const std::optional<aeris::Point>& position) {
    auto context = getExtensionContext();
    if (!context) return false;
    // Point(10, 20) becomes a map with x 10 and y 20. Without a position the argument is null, but
    // it is still sent, so the argument count stays the same.
    const Value where = position ? Value::map({{"x", Value(position->x)}, {"y", Value(position->y)}}) : Value(nullptr);
    context->call("showActivityUI", id, blockSize, drawBack, startDelay, where);
    return false;
}

// False here says nothing about whether a spinner was hidden.
bool QKActivityUI::hideActivityUI(int id) {
    if (auto context = getExtensionContext()) context->call("hideActivityUI", id);
    return false;
}

void QKActivityUI::resetForTesting() { activityContext() = nullptr; }

}  // namespace extension
