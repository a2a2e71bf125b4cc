/*
 * Runs URL transfers on one background thread; callers only leave requests and cancellations in
 * lists guarded by a mutex and then wake it. Each pass of the thread's loop takes both lists,
 * removes what was cancelled, configures and adds what is new, lets libcurl make progress and
 * settles what has ended. libcurl calls back into the Transfer, which collects headers and passes
 * the response and data to its listener. A flag shared by the Transfer and the id table lets those
 * callbacks fall silent after cancel(), before the loop has removed the handle.
 */
#include "aeris/net/TransferWorker.h"

#include "aeris/core/PostSignal.h"
#include "aeris/net/NetworkSettings.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace aeris::net {

namespace {

// Header lines arrive with their line break, so CR and LF are cut from the end along with blanks:
// " text/html" plus CR LF becomes "text/html".
std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return std::string(s.substr(b, e - b));
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

}  // namespace

// One transfer together with what libcurl points into: the error buffer, the request body, the
// header list and the object itself as callback argument. It must therefore stay at one address
// while its handle is in use; unique_ptr moves the pointer, not the object.
struct Transfer {
    std::uint64_t id = 0;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    TransferRequest request;
    std::shared_ptr<TransferListener> listener;
    std::shared_ptr<std::atomic<bool>> cancelled;
    TransferResponse current;
    bool responseSent = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // The easy handle goes first because it still refers to the header list. A handle that was
    // added to the multi handle must be removed from it before this runs.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headerList) curl_slist_free_all(headerList);
    }

    bool live() const { return !cancelled->load(std::memory_order_acquire); }

    // Files have no response to speak of; their loads go from open straight to data.
    void sendResponse() {
        // onWrite calls this for each chunk and finish() once more for a reply without a body;
        // just the first call gets through.
        if (responseSent) return;
        responseSent = true;
        if (startsWithNoCase(request.url, "file:")) return;
        TransferResponse response = current;
        long code = 0;
        if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0)
            response.status = static_cast<int>(code);
        char* effective = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            response.url = effective;
        long redirects = 0;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
        response.redirected = redirects > 0;
        if (live()) listener->onResponse(response);
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        size_t n = size * count;
        std::string_view line(data, n);
        if (startsWithNoCase(line, "HTTP/")) {
            // A new response (after a redirect or an interim 1xx) starts over.
            t->current.headers.clear();
            // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 give
            // 200.
            size_t sp = line.find(' ');
            t->current.status =
                sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
        } else {
            size_t colon = line.find(':');
            // The blank line that ends the headers has no colon and is skipped. Only the first
            // colon splits, so a value like 10:20:30 stays whole.
            if (colon != std::string_view::npos && colon > 0) {
                t->current.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
            }
        }
        return n;
    }

    static size_t onWrite(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        size_t n = size * count;
        // Returning less than n is a write error to libcurl; finish() then finds the transfer no
        // longer live and reports nothing.
        if (!t->live()) return 0;  // ends the transfer
        t->sendResponse();
        curl_off_t length = -1;
        curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // Checked again because a cancel can arrive while onResponse runs. An unknown length is -1
        // and goes on as 0.
        if (t->live()) t->listener->onData(data, n, length > 0 ? static_cast<std::uint64_t>(length) : 0);
        return n;
    }
};

struct TransferWorker::Impl {
    std::mutex mutex;
    std::vector<std::unique_ptr<Transfer>> queued;
    std::vector<std::uint64_t> cancels;
    std::unordered_map<std::uint64_t, std::shared_ptr<std::atomic<bool>>> flags;
    std::uint64_t nextId = 1;
    bool stopping = false;

    // Worker thread only.
    std::map<std::uint64_t, std::unique_ptr<Transfer>> running;
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    std::thread thread;

    void run();
    void begin(std::unique_ptr<Transfer> t);
    void finish(Transfer& t, CURLcode result);
    bool configure(Transfer& t);
};

namespace {
// Set once the worker is gone at the process's end; plain storage that outlives every
// object, so the loads closed by objects destroyed later find it.
std::atomic<bool> g_workerGone{false};
}  // namespace

TransferWorker& TransferWorker::instance() {
    static TransferWorker worker;
    return worker;
}

TransferWorker::TransferWorker() : impl_(std::make_unique<Impl>()) {
    // The post signal must outlive this worker at exit, so it is made first.
    PostSignal::count();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    impl_->multi = curl_multi_init();
    impl_->share = curl_share_init();
    // Cookies are the only data shared. No lock functions are set, so handles attached to the
    // share must not be used on two threads at once.
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    impl_->thread = std::thread([this] { impl_->run(); });
}

TransferWorker::~TransferWorker() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    curl_multi_wakeup(impl_->multi);
    // After the join the worker no longer touches running, so it is read here without the lock.
    // Transfers still in it end without onDone.
    impl_->thread.join();
    for (auto& [id, t] : impl_->running) curl_multi_remove_handle(impl_->multi, t->easy);
    // Destroys the easy handles before the share, which libcurl will not free while a handle is
    // attached to it.
    impl_->running.clear();
    curl_multi_cleanup(impl_->multi);
    curl_share_cleanup(impl_->share);
    g_workerGone.store(true, std::memory_order_release);
}

std::uint64_t TransferWorker::start(TransferRequest request, std::shared_ptr<TransferListener> listener) {
    if (g_workerGone.load(std::memory_order_acquire)) return 0;
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    t->listener = std::move(listener);
    t->cancelled = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t id;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        id = impl_->nextId++;
        t->id = id;
        // Table and Transfer both own the flag, so either may go first. cancel() can find it even
        // before the worker has seen the transfer.
        impl_->flags[id] = t->cancelled;
        impl_->queued.push_back(std::move(t));
    }
    // Ends the worker's poll, which could otherwise sleep up to 1000 ms. A wakeup sent while it is
    // not polling makes the next poll return at once.
    curl_multi_wakeup(impl_->multi);
    return id;
}

void TransferWorker::cancel(std::uint64_t id) {
    if (g_workerGone.load(std::memory_order_acquire)) return;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        auto it = impl_->flags.find(id);
        // A finished or already cancelled id is no longer in the table, so cancelling twice does
        // nothing.
        if (it == impl_->flags.end()) return;
        it->second->store(true, std::memory_order_release);
        impl_->flags.erase(it);
        impl_->cancels.push_back(id);
    }
    curl_multi_wakeup(impl_->multi);
}

bool TransferWorker::Impl::configure(Transfer& t) {
    CURL* e = t.easy;
    const TransferRequest& r = t.request;
    bool isFile = startsWithNoCase(r.url, "file:");
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, isFile ? "file" : "http,https");
    // What began over TLS stays on TLS: a redirect to plain http is refused.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, startsWithNoCase(r.url, "https:") ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string ca = NetworkSettings::certificateAuthorityFile();
    if (!ca.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_USERAGENT, r.userAgent.c_str());
    if (r.manageCookies) {
        curl_easy_setopt(e, CURLOPT_SHARE, share);
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    }
    if (r.idleTimeoutMs > 0) {
        // LOW_SPEED_TIME counts whole seconds, so the limit is rounded up: 1500 ms gives 2499 /
        // 1000 = 2, and 1000 ms gives 1. Rounding down would turn 500 ms into 0, which switches
        // the check off. The connection timeout takes the exact milliseconds.
        long seconds = std::max(1L, (r.idleTimeoutMs + 999) / 1000);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, r.idleTimeoutMs);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, seconds);
    }

    for (const auto& h : r.headers) {
        std::string line = h.name + ": " + h.value;
        t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    if (r.hasBody) {
        std::string line = "Content-Type: " + r.contentType;
        t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    // Bodies go at once; waiting for a 100 reply only delays small requests.
    t.headerList = curl_slist_append(t.headerList, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);

    if (r.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.method != "GET") {
        // POSTFIELDS below already makes the request a POST; for other methods the custom name
        // replaces that word in the request line.
        if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        if (r.hasBody || r.method == "POST" || r.method == "PUT") {
            // With an explicit size the body may hold zero bytes, and an empty POST sends length
            // 0. libcurl keeps only a pointer to the body, so request.body must not change while
            // the handle exists.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
        }
    }
    return true;
}

void TransferWorker::Impl::begin(std::unique_ptr<Transfer> t) {
    if (!t->live()) return;
    t->easy = curl_easy_init();
    if (!t->easy) {
        t->listener->onOpen();
        t->listener->onDone(TransferOutcome::Failed, 0, "out of memory");
        return;
    }
    configure(*t);
    t->listener->onOpen();
    if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
        t->listener->onDone(TransferOutcome::Failed, 0, "cannot start transfer");
        return;
    }
    std::uint64_t id = t->id;
    running.emplace(id, std::move(t));
}

void TransferWorker::Impl::finish(Transfer& t, CURLcode result) {
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    // An HTTP error such as 404 is still CURLE_OK and so Completed; the code passed to onDone
    // tells it apart.
    TransferOutcome outcome = TransferOutcome::Completed;
    if (result == CURLE_UNSUPPORTED_PROTOCOL) {
        outcome = TransferOutcome::Forbidden;
    } else if (result == CURLE_PEER_FAILED_VERIFICATION) {
        outcome = TransferOutcome::Untrusted;
    } else if (result != CURLE_OK) {
        outcome = TransferOutcome::Failed;
    } else {
        // A reply without a body never reached onWrite, so its response is announced here, ahead
        // of onDone.
        t.sendResponse();
    }
    std::string detail = curl_easy_strerror(result);
    if (t.errorBuffer[0]) detail += std::string(": ") + t.errorBuffer;
    if (t.live()) t.listener->onDone(outcome, static_cast<int>(code), detail);
    std::lock_guard<std::mutex> lock(mutex);
    // The entry is already gone if cancel() came first; erasing a missing key does nothing.
    flags.erase(t.id);
}

void TransferWorker::Impl::run() {
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> fresh;
        std::vector<std::uint64_t> stopped;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) return;
            // Swapping the lists out keeps the lock short: start() and cancel() need not wait for
            // libcurl, and a listener may call them from the worker without a deadlock.
            fresh.swap(queued);
            stopped.swap(cancels);
        }
        for (std::uint64_t id : stopped) {
            auto it = running.find(id);
            // An id not in running has either finished or is still in fresh, where begin() drops
            // it by its flag before any listener call.
            if (it == running.end()) continue;
            curl_multi_remove_handle(multi, it->second->easy);
            running.erase(it);
        }
        for (auto& t : fresh) begin(std::move(t));

        int active = 0;
        curl_multi_perform(multi, &active);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            // Copied out before the handle is removed, as msg is not valid after that.
            CURLcode result = msg->data.result;
            curl_multi_remove_handle(multi, msg->easy_handle);
            if (!t) continue;
            std::uint64_t id = t->id;
            finish(*t, result);
            running.erase(id);
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
}

}  // namespace aeris::net
