#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aeris/core/Value.h"

namespace neb {

// Reads the lines of FTP folder listings into entry records (a map like a message's
// data): "name", "dir" (true/false), "size" (bytes, a Number; sizes beyond 32 bits
// stay whole), the date as "year", "month" (January 0), "day", "hour", "min", "sec",
// and "utc" true when the date is universal time (the machine-readable form; the
// others give the server's wall time). The machine-readable form also keeps each fact
// under its name in lower case.
//
// A line that fits no form, and an entry whose name could name something outside its
// folder or break a command line ("", ".", "..", "/", CR, LF, NUL), yields nothing.
// No parser raises on any input.
class NEBFtpListing {
public:
    // One line of an MLSD or MLST answer: "fact=value;fact=value; name". One leading
    // blank (as MLST replies send) is dropped; a line without any fact yields nothing. An MLST answer names a path, so
    // `entryName` false lets the name hold slashes (it still may not break a line).
    static std::optional<Value> parseMLSDResponseLine(std::string_view line, bool entryName = true);
    // One LIST line: the Unix long form, then the DOS form. `now` (ms since 1970 UTC)
    // gives year-less Unix dates their year: the latest one not after tomorrow.
    static std::optional<Value> parseListResponseLine(std::string_view line, double now);
    static std::optional<Value> parseUnixList(std::string_view line, double now);
    static std::optional<Value> parseDosList(std::string_view line);
    // The lines of a listing, whichever of CR LF, LF or CR ends them; empty ones are left out.
    static std::vector<std::string_view> listingLines(std::string_view text);
    // Month index of a Unix month name (English and German short forms), -1 if none.
    static int monthFromName(std::string_view name);
};

}  // namespace neb
