// The "printer" context on the desktop's print server (CUPS): a type is printable when a
// destination accepts it as a document format; `print` shows the print sheet at the
// origin, and the sheet's choice sends one job of the bytes, named after the product.

#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"
#include "aeris/ext/NativeContext.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/NativeArgs.h"
#include "extension/native/ServiceNatives.h"
#include "extension/native/ServiceThreads.h"

namespace extension::native {

using aeris::ext::NativeContext;
using aeris::ext::NativeStatus;
using PrinterArgs = std::span<const NativeValue>;

namespace {

// The title of both the job and its one document; printJobName returns this same pointer.
constexpr const char* kJobName = "Orvane\u00ae Pictorix\u00ae Go Image";

// Created on first use and then shared by setPrintSheet and printSheet. The language synchronises
// only the creation, so replacing and reading the pointer belong on one thread.
std::shared_ptr<PrintSheet>& sheetSlot() {
    static std::shared_ptr<PrintSheet> sheet;
    return sheet;
}

// Owns the destination array for one scope. Pointers into it, such as a cupsGetDest result, end
// with this object, and a copy would free the array twice, so keep it as a local.
struct Dests {
    cups_dest_t* dests = nullptr;
    int count = 0;
    Dests() {
        cupsSetServer(nullptr);  // the server as the environment and client.conf name it now
        count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    }
    ~Dests() { cupsFreeDests(count, dests); }
};

std::string lower(std::string s) {
    // tolower is defined for unsigned char values and EOF only; a UTF-8 byte such as 0xC3 is
    // negative where char is signed.
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Asks the printer itself for its capabilities, which can be slow. One that gives no answer counts
// as not accepting the type.
bool accepts(cups_dest_t* dest, const std::string& mimeType) {
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (!info) return false;
    const bool ok = cupsCheckDestSupported(CUPS_HTTP_DEFAULT, dest, info, "document-format", mimeType.c_str()) != 0;
    cupsFreeDestInfo(info);
    return ok;
}

// The destinations that take the type, the default first.
std::vector<PrintDestination> destinationsFor(const std::string& mimeType) {
    std::vector<PrintDestination> out;
    Dests all;
    for (int i = 0; i < all.count; ++i) {
        cups_dest_t* dest = &all.dests[i];
        // An instance is a saved set of options for a queue already listed under the same name,
        // and sendPrintJob looks up by name alone. The cheap test comes first, so no printer is
        // asked for nothing.
        if (dest->instance || !accepts(dest, mimeType)) continue;
        PrintDestination d;
        d.name = dest->name;
        if (const char* info = cupsGetOption("printer-info", dest->num_options, dest->options)) d.description = info;
        d.isDefault = dest->is_default != 0;
        out.push_back(d);
    }
    // Stable, so the others keep the order CUPS gave: A, B (default), C becomes B, A, C.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.isDefault && !b.isDefault; });
    return out;
}

NativeValue isPrintingAvailable(NativeContext&, PrinterArgs args) {
    std::string type;
    if (argument(args, 0).toUTF8(type) != NativeStatus::Ok || type.empty()) return NativeValue::fromBool(false);
    return NativeValue::fromBool(!destinationsFor(lower(type)).empty());
}

// Member by member: each one present and whole replaces the default.
PrintOrigin originOf(const NativeValue& where) {
    PrintOrigin o;
    // The value must also equal its integer as a double: 12.5 equals no int, so the field keeps
    // its default.
    auto member = [&](const char* name, int& field) {
        NativeValue v;
        std::int32_t n = 0;
        if (where.getProperty(name, v) == NativeStatus::Ok && readInt32(v, n)) {
            double d = 0;
            if (v.toDouble(d) == NativeStatus::Ok && d == double(n)) field = n;
        }
    };
    member("x", o.x);
    member("y", o.y);
    member("width", o.width);
    member("height", o.height);
    return o;
}

// The result says whether the sheet was presented, not whether anything was printed; the outcome
// of the job goes to the sheet's finished callback.
NativeValue print(NativeContext&, PrinterArgs args) {
    std::string type;
    aeris::ext::ByteArrayLock bytes;
    if (argument(args, 1).toUTF8(type) != NativeStatus::Ok || type.empty()) return NativeValue::fromBool(false);
    type = lower(type);
    auto destinations = destinationsFor(type);
    auto sheet = printSheet();
    // The bytes are locked last, only once a destination and a sheet are known to exist.
    if (destinations.empty() || !sheet || !lockBytes(argument(args, 0), bytes) || bytes.length() == 0)
        return NativeValue::fromBool(false);
    // The sheet may be answered long after this call, so the bytes are copied and the lock is
    // dropped before it is presented. The shared pointer lets the callback's copies use one
    // buffer.
    auto document = std::make_shared<std::string>(reinterpret_cast<const char*>(bytes.bytes()), bytes.length());
    bytes.release();
    // Held weakly, so a waiting sheet or a running job does not keep the main loop alive.
    std::weak_ptr<aeris::MainLoop> loop = aeris::MainLoop::instance();
    auto chosen = [document, type, loop](const PrintChoice& choice, PrintSheet::Finished finished) {
        // Sending blocks on the printer, so it gets its own thread; the error text, empty on
        // success, is posted to the main loop, and finished is called there.
        startServiceThread([document, type, choice, loop, finished = std::move(finished)] {
            const std::string error = sendPrintJob(choice, type, *document);
            aeris::PostSignal::post(loop, [finished, error] {
                if (finished) finished(error);
            });
        });
    };
    return NativeValue::fromBool(sheet->present(destinations, originOf(argument(args, 2)), chosen));
}

// Nothing to free here: the document goes with the last callback or thread that shares it.
NativeValue cleanup(NativeContext&, PrinterArgs) { return NativeValue(); }

}  // namespace

void setPrintSheet(std::shared_ptr<PrintSheet> sheet) { sheetSlot() = std::move(sheet); }
std::shared_ptr<PrintSheet> printSheet() { return sheetSlot(); }

// Returns an empty string on success, otherwise a message. The destinations are fetched again
// because the printer may have gone since the sheet listed it.
std::string sendPrintJob(const PrintChoice& choice, const std::string& mimeType, const std::string& document) {
    Dests all;
    cups_dest_t* dest = cupsGetDest(choice.printer.c_str(), nullptr, all.count, all.dests);
    if (!dest) return "The printer is not there any more.";
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (!info) return "The printer did not answer.";
    cups_option_t* options = nullptr;
    int count = 0;
    // A count of 0 is sent as 1 and 5000 as 999.
    const std::string copies = std::to_string(std::clamp(choice.copies, 1, 999));
    count = cupsAddOption(CUPS_COPIES, copies.c_str(), count, &options);
    if (!choice.paper.empty()) count = cupsAddOption(CUPS_MEDIA, choice.paper.c_str(), count, &options);
    int job = 0;
    std::string error;
    // The job must exist before its document can start. The final 1 in the start call marks the
    // only document as the last one, so no separate call closes the job.
    if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, info, &job, kJobName, count, options) != IPP_STATUS_OK) {
        error = "The printer refused the job.";
    } else if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, job, kJobName, mimeType.c_str(), 0, nullptr, 1) !=
               HTTP_STATUS_CONTINUE) {
        error = "The printer refused the picture.";
    } else {
        const bool written = cupsWriteRequestData(CUPS_HTTP_DEFAULT, document.data(), document.size()) ==
                             HTTP_STATUS_CONTINUE;
        // The finish call stands first in the condition so that it runs even after a failed write
        // and ends the request that was started.
        if (cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info) != IPP_STATUS_OK || !written)
            error = "The picture did not reach the printer.";
    }
    // Reached on every path after the options were made; dest is not freed here because it belongs
    // to `all`.
    cupsFreeOptions(count, options);
    cupsFreeDestInfo(info);
    return error;
}

const char* printJobName() { return kJobName; }

std::vector<aeris::ext::NativeFunctionEntry> printerFunctions() {
    return {{"isPrintingAvailable", isPrintingAvailable}, {"print", print}, {"cleanup", cleanup}};
}

}  // namespace extension::native
