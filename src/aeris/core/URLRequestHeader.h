#pragma once

#include <string>
#include <utility>

namespace aeris {

// One HTTP header: in a request's ordered header list, and in the response headers that
// HTTPStatusEvent reports.
struct URLRequestHeader {
    URLRequestHeader() = default;
    URLRequestHeader(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}

    std::string name;
    std::string value;

    bool operator==(const URLRequestHeader&) const = default;
};

}  // namespace aeris
