#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Value.h"

namespace aeris {
class ExtensionContext;
}

namespace extension {

// The script side of the "httpd" context: the embedded HTTP and WebDAV server the gallery's
// sharing panel starts, and its digest password file. Options are named as the constants
// below; the native side maps the few its server spells otherwise. The context is made
// when the class is first used and kept for the run. Main thread only.
class QKWebServer {
public:
    QKWebServer() = delete;

    static constexpr const char* CONFIG_CGI_PATTERN = "cgi_pattern";
    static constexpr const char* CONFIG_CGI_ENVIRONMENT = "cgi_environment";
    static constexpr const char* CONFIG_PUT_DELETE_PASSWORDS_FILE = "put_delete_passwords_file";
    static constexpr const char* CONFIG_CGI_INTERPRETER = "cgi_interpreter";
    static constexpr const char* CONFIG_PROTECT_URI = "protect_uri";
    static constexpr const char* CONFIG_AUTHENTICATION_DOMAIN = "authentication_domain";
    static constexpr const char* CONFIG_SSI_PATTERN = "ssi_pattern";
    static constexpr const char* CONFIG_ACCESS_LOG_FILE = "access_log_file";
    static constexpr const char* CONFIG_SSL_CHAIN_FILE = "ssl_chain_file";
    static constexpr const char* CONFIG_ENABLE_DIRECTORY_LISTING = "enable_directory_listing";
    static constexpr const char* CONFIG_ERROR_LOG_FILE = "error_log_file";
    static constexpr const char* CONFIG_GLOBAL_PASSWORDS_FILE = "global_passwords_file";
    static constexpr const char* CONFIG_INDEX_FILES = "index_files";
    static constexpr const char* CONFIG_ENABLE_KEEP_ALIVE = "enable_keep_alive";
    static constexpr const char* CONFIG_ACCESS_CONTROL_LIST = "access_control_list";
    static constexpr const char* CONFIG_MAX_REQUEST_SIZE = "max_request_size";
    static constexpr const char* CONFIG_EXTRA_MIME_TYPES = "extra_mime_types";
    static constexpr const char* CONFIG_LISTENING_PORTS = "listening_ports";
    static constexpr const char* CONFIG_DOCUMENT_ROOT = "document_root";
    static constexpr const char* CONFIG_SSL_CERTIFICATE = "ssl_certificate";
    static constexpr const char* CONFIG_NUM_THREADS = "num_threads";
    static constexpr const char* CONFIG_RUN_AS_USER = "run_as_user";
    static constexpr const char* CONFIG_URL_REWRITE_PATTERN = "url_rewrite_patterns";
    // Every name above, in this order.
    static const std::vector<std::string>& optionNames();

    static bool isAvailable();
    static std::shared_ptr<aeris::ExtensionContext> getExtensionContext();
    // Null arguments stay null. With file, domain and user: adds, changes or (without a
    // password) removes that user's line; with a file only: deletes a file of password lines.
    static bool modifyPasswdFile(const std::optional<std::string>& passwordsFile, const std::optional<std::string>& domain,
                                 const std::optional<std::string>& user, const std::optional<std::string>& password);
    // `options`: a map from option name to value (numbers as their text, null as null).
    static bool start(const aeris::Value& options);
    static void stop();
    // The vector `start` sends for a map of options (key, value text or null, ...).
    static aeris::Value flattenOptions(const aeris::Value& options);

    static void resetForTesting();
};

}  // namespace extension
