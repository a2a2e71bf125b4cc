#pragma once

#include <memory>
#include <string>
#include <vector>

#include "neb/net/NEBHTTPMethod.h"

namespace aeris {
class ByteArray;
class URLRequest;
class URLVariables;
}  // namespace aeris

namespace neb {

struct NEBHTTPField {
    bool isFile = false;
    std::string name;
    std::string value;
    std::string filename;
    std::shared_ptr<aeris::ByteArray> data;
    std::string contentType;
    std::string charset;
    std::string disposition;
};

// Requests with a body (POST, PUT). The content type picks the body: multipart/form-data
// (the default: every field a part), application/x-www-form-urlencoded (the form fields),
// application/xml or any other type (the first field's content as it is).
//
// The multipart boundary is 32 random hex digits, replaced should a part ever contain
// it; in part headers a name's or file name's quote, CR and LF are written %22, %0D and
// %0A (as browsers do), so no name can end its header or add one.
class NEBHTTPPost : public NEBHTTPMethod {
public:
    static constexpr const char* EMPTY_FIELD_NAME = "_@@emptyField@@_";

    explicit NEBHTTPPost(std::string url = "");

    std::string get_contentType() const override;
    const std::vector<NEBHTTPField>& get_fields() const { return iFields; }
    // The URL-encoded form as it is sent: each form field's name set to its value in list
    // order (of a repeated name only the last value goes), the names a signer withheld
    // left out; with `withheld`, only those.
    std::shared_ptr<aeris::URLVariables> formVariables(bool withheld = false) const;
    const std::string& get_boundary() const { return iBoundary; }

    // A field name holding "filename" is an ArgumentError: a peer would take it for the
    // file name of the part.
    void addFormField(const std::string& name, const std::string& value, const std::string& contentType = "text/plain",
                      const std::string& charset = "utf-8");
    // `data` is kept, not copied; disposition "" names the file "filename".
    void addFileField(const std::string& name, const std::string& filename, const std::shared_ptr<aeris::ByteArray>& data,
                      const std::string& contentType = CONTENTTYPE_OCTETSTREAM, const std::string& disposition = "");

    // A name or file name as a part header carries it: quote, CR and LF as %22, %0D, %0A.
    static std::string escapeHeaderText(const std::string& text);

    std::string className() const override { return "NEBHTTPPost"; }

protected:
    void validateField(const NEBHTTPField& field) const;
    void setupURLRequest(aeris::URLRequest& request) override;
    void generateRequestBody() override;
    std::string createBoundary() override;
    std::shared_ptr<aeris::ByteArray> createData();

    std::vector<NEBHTTPField> iFields;
};

}  // namespace neb
