/*
 * Names the accepted HTTP methods and tests a string against them.
 */
#pragma once

#include <string_view>

namespace aeris {

// The HTTP methods a URLRequest may use.
struct URLRequestMethod {
    static constexpr const char* GET = "GET";
    static constexpr const char* POST = "POST";
    static constexpr const char* PUT = "PUT";
    static constexpr const char* DELETE = "DELETE";
    static constexpr const char* HEAD = "HEAD";
    static constexpr const char* OPTIONS = "OPTIONS";

    // string_view compares characters, not pointers, and case counts: "GET" passes, "get" and an
    // empty string do not.
    static bool isValid(std::string_view method) {
        return method == GET || method == POST || method == PUT || method == DELETE || method == HEAD ||
               method == OPTIONS;
    }
};

}  // namespace aeris
