#include "neb/net/NEBHTTPPost.h"

#include <algorithm>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/SecureRandom.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/URLVariables.h"

namespace neb {

std::string NEBHTTPPost::escapeHeaderText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

namespace {

bool contains(std::span<const std::uint8_t> haystack, const std::string& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

}  // namespace

NEBHTTPPost::NEBHTTPPost(std::string url) : NEBHTTPMethod(std::move(url)) {
    iType = TYPE_POST;
    createBoundary();
}

std::string NEBHTTPPost::createBoundary() {
    iBoundary = aeris::randomHex(16);
    return iBoundary;
}

std::string NEBHTTPPost::get_contentType() const {
    if (iContentType == CONTENTTYPE_FORMDATA) return iContentType + "; charset=utf-8; boundary=" + iBoundary;
    return iContentType;
}

void NEBHTTPPost::validateField(const NEBHTTPField& field) const {
    if (field.name.find("filename") != std::string::npos)
        throw aeris::ArgumentError("A field name may not hold \"filename\": " + field.name);
}

void NEBHTTPPost::addFormField(const std::string& name, const std::string& value, const std::string& contentType,
                               const std::string& charset) {
    NEBHTTPField field;
    field.name = name;
    field.value = value;
    field.contentType = contentType;
    field.charset = charset;
    validateField(field);
    iFields.push_back(std::move(field));
    iIsRequestBodyDirty = true;
}

void NEBHTTPPost::addFileField(const std::string& name, const std::string& filename,
                               const std::shared_ptr<aeris::ByteArray>& data, const std::string& contentType,
                               const std::string& disposition) {
    NEBHTTPField field;
    field.isFile = true;
    field.name = name;
    field.filename = filename;
    field.data = data;
    field.contentType = contentType;
    // This runtime is the Aeris one: its peers read the file name from "filename".
    field.disposition = disposition.empty() ? "filename" : disposition;
    validateField(field);
    iFields.push_back(std::move(field));
    iIsRequestBodyDirty = true;
}

void NEBHTTPPost::setupURLRequest(aeris::URLRequest& request) {
    if (iFields.empty()) addFormField(EMPTY_FIELD_NAME, "true");
    NEBHTTPMethod::setupURLRequest(request);
}

std::shared_ptr<aeris::ByteArray> NEBHTTPPost::createData() {
    for (;;) {
        auto body = std::make_shared<aeris::ByteArray>();
        const std::string delimiter = "--" + iBoundary;
        bool clash = false;
        for (const auto& f : iFields) {
            if (f.isFile && !f.data) throw aeris::ArgumentError("The file field " + f.name + " has no data");
            body->writeUTFBytes(delimiter + "\r\n");
            std::string head = "Content-Disposition: form-data; name=\"" + escapeHeaderText(f.name) + "\"";
            if (f.isFile) head += "; " + escapeHeaderText(f.disposition) + "=\"" + escapeHeaderText(f.filename) + "\"";
            head += "\r\nContent-Type: " + escapeHeaderText(f.contentType);
            if (!f.isFile) head += "; charset=" + escapeHeaderText(f.charset);
            body->writeUTFBytes(head + "\r\n\r\n");
            if (f.isFile) {
                clash = clash || contains(f.data->bytes(), delimiter);
                body->writeBytes(f.data->bytes());
            } else {
                clash = clash || f.value.find(delimiter) != std::string::npos;
                body->writeUTFBytes(f.value);
            }
            body->writeUTFBytes("\r\n");
        }
        if (!clash) {
            body->writeUTFBytes(delimiter + "--");
            body->setPosition(0);
            return body;
        }
        createBoundary();
    }
}

std::shared_ptr<aeris::URLVariables> NEBHTTPPost::formVariables(bool withheld) const {
    auto variables = std::make_shared<aeris::URLVariables>();
    for (const auto& f : iFields)
        if (!f.isFile && isWithheld(f.name) == withheld) variables->set(f.name, f.value);
    return variables;
}

void NEBHTTPPost::generateRequestBody() {
    iIsRequestBodyDirty = false;
    aeris::URLRequest& request = *iURLRequest;
    if (iContentType == CONTENTTYPE_FORMDATA) {
        iRequestBody = createData();
        request.setContentType(get_contentType());
        request.setData(iRequestBody);
        return;
    }
    request.setContentType(iContentType);
    if (iContentType == CONTENTTYPE_URLENCODED) {
        request.setData(formVariables());
        return;
    }
    if (iFields.empty()) return;
    const auto& first = iFields.front();
    if (first.isFile) request.setData(first.data);
    else request.setData(first.value);
}

}  // namespace neb
