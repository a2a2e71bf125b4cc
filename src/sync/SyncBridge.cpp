/*
 * Answers the script side's calls into the sync extension and runs the engine job they ask for on
 * a detached thread. fnStart copies the arguments, claims the `running` flag, stores the calling
 * context in the shared Bridge state and starts runJob. While the job runs, the engine's C
 * callbacks build JSON texts and pass them to send(), which finds the stored context. When the
 * engine returns, runJob takes the context out, clears the flag and reports the end itself. The
 * tag, the context and the log sink are shared between threads and are touched only under the
 * Bridge's mutex.
 */
#include "sync/SyncBridge.h"

#include <sys/utsname.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "aeris/ext/NativeContext.h"
#include "aeris/ext/NativeExtensions.h"
#include "aeris/ext/NativeValue.h"
#include "engine/api/SyncApi.h"
#include "push/native/JSONSerializer.h"
#include "sync/SyncEngineError.h"

namespace sv::sync::bridge {

namespace {

using aeris::ext::NativeContext;
using aeris::ext::NativeValue;
using Args = std::span<const NativeValue>;
using sv::push::native::JSONArraySerializer;
using sv::push::native::JSONObjectSerializer;

using C = SyncBridgeCodes;
namespace E = SyncEngineError;

constexpr const char* kBaseTag = "SyncEngineBridge";
constexpr std::size_t kPathBatch = 100;
// The device side keeps what a run replaces or deletes ("_saved_"), and a run that would
// change more than half of a side stops before it changes anything.
constexpr int kLimitChanges = 50;

// Shared by the threads that call the function table and by the job thread. `lock` guards tag,
// jobContext and sink; the mutex is not recursive, so nothing that logs or sends may be called
// while it is held.
struct Bridge {
    std::mutex lock;
    std::condition_variable idle;
    // Claimed by fnStart with a compare-exchange, and cleared under `lock`, so that a thread about
    // to wait on `idle` cannot miss the change.
    std::atomic<bool> running{false};
    std::atomic<bool> debug{false};
    std::string tag = kBaseTag;
    // Set from a successful start until runJob moves it out; null between jobs.
    std::shared_ptr<NativeContext> jobContext;  // the context the running job reports to
    // Empty means syslog.
    std::function<void(int, const std::string&)> sink;
};

Bridge& state() {
    static Bridge b;
    return b;
}

// The sink is copied under the lock and called after it is released, so a sink may itself log or
// be replaced without a deadlock.
void logLine(int priority, const std::string& line) {
    std::function<void(int, const std::string&)> sink;
    {
        std::lock_guard<std::mutex> l(state().lock);
        sink = state().sink;
    }
    // The fallback passes the text through "%s", so a '%' in a path or message is printed and not
    // read as a format.
    if (sink) sink(priority, line);
    else syslog(priority, "%s", line.c_str());
}

// Returns a copy, because initialize() may replace the tag while the job thread is logging.
std::string tag() {
    std::lock_guard<std::mutex> l(state().lock);
    return state().tag;
}
// Takes the lock twice in turn, once in tag() and once in logLine(), so the caller must not hold
// it.
void logError(const std::string& text) { logLine(LOG_ERR, "e/" + tag() + ": " + text); }
void logDebug(const std::string& text) {
    if (state().debug) logLine(LOG_DEBUG, "d/" + tag() + ": " + text);
}

// The local shared_ptr keeps the context alive through the dispatch, which runs outside the lock
// so that a handler may call back into the bridge. With no job context the event is dropped.
void send(int event, const std::string& level) {
    std::shared_ptr<NativeContext> context;
    {
        std::lock_guard<std::mutex> l(state().lock);
        context = state().jobContext;
    }
    if (context) context->dispatchStatusEvent(std::to_string(event), level);
}

std::string errorLevel(int code, const std::string& message) {
    JSONObjectSerializer level;
    level.addInt("code", code);
    level.addString("message", message.c_str());
    return level.str();
}

// Reports a refused call twice, in the log and as an EVENT_ERROR. The event goes straight to the
// calling context, since jobContext may be null or belong to a running job.
void refuse(NativeContext& context, const std::string& message) {
    logError(message);
    context.dispatchStatusEvent(std::to_string(C::EVENT_ERROR), errorLevel(E::OSE_INTERNAL_ERROR, message));
}

// Gives the path a leading slash: "a/b.txt" becomes "/a/b.txt", "/a" stays as it is, and null or
// empty text becomes "/".
std::string rooted(const char* path) {
    std::string p = path ? path : "";
    return !p.empty() && p[0] == '/' ? p : "/" + p;
}

// --- the engine's callbacks, on the job thread ---------------------------------------------

void onJobProgress(unsigned percent, const char* text) {
    JSONObjectSerializer level;
    level.addUInt("percentComplete", percent);
    level.addString("info", text);
    send(C::EVENT_JOB_PROGRESS, level.str());
}
void onItemStart(int side, int action, const char* path) {
    JSONObjectSerializer level;
    level.addInt("side", side);
    level.addInt("action", action);
    level.addString("path", rooted(path).c_str());
    send(C::EVENT_ITEM_STARTED, level.str());
}
void onItemProgress(uint64_t done, uint64_t total, const char* path) {
    send(C::EVENT_ITEM_PROGRESS, levels::itemProgress(done, total, path));
}
void onItemFinish(int side, int action, const char* path, int error, const char* message) {
    send(C::EVENT_ITEM_FINISHED, levels::itemFinish(side, action, path, error, message));
}
// One call of the engine can become several events, one for each batch. The second argument is
// ignored, since the paths are counted from the text itself.
void onListChangedFiles(const char* list, int) {
    for (const auto& level : levels::changedFiles(list)) send(C::EVENT_LIST_CHANGED_FILES, level);
}

// SL_Callbacks takes the addresses of these pointers and not the functions themselves, so they are
// variables with static lifetime. The first two stay null because fnStart and runJob send the
// started and finished events.
ts::SL_cbJobStarted g_jobStarted = nullptr;
ts::SL_cbJobFinished g_jobFinished = nullptr;
ts::SL_cbJobProgress g_jobProgress = &onJobProgress;
ts::SL_cbItemStart g_itemStart = &onItemStart;
ts::SL_cbItemProgress g_itemProgress = &onItemProgress;
ts::SL_cbItemFinish g_itemFinish = &onItemFinish;
ts::SL_cbListChangedFiles g_listChanged = &onListChangedFiles;

// Owns the texts of one job. The engine's parameters point into these strings, so the object must
// outlive SL_RunJob; the job thread therefore holds its own.
struct JobArgs {
    std::string cloudUrl, tempPath, filesUrl, caPath, token, include, exclude, proxyHost, proxyUser, proxyPassword,
        conflictSuffix;
    std::uint32_t upload = 0, download = 0, proxyPort = 0;
};

// The body of the job thread. It blocks for the whole job, and the order of its last steps decides
// whether a new start is accepted.
void runJob(const JobArgs& a) {
    const ts::SL_Connectoid left{a.filesUrl.c_str(), "", "", 0, 0, 1};
    // The access token is given to the cloud side alone; the local side gets empty texts.
    const ts::SL_Connectoid right{a.cloudUrl.c_str(), a.token.c_str(), "", 1, 0, 1};
    const ts::SL_Callbacks callbacks{&g_jobStarted, &g_jobProgress, &g_jobFinished, &g_itemStart,
                                     &g_itemProgress, &g_itemFinish, &g_listChanged};
    // Value-initialised, so a parameter not set below is zero or null.
    ts::SL_JobParams p{};
    p.JobDirection = 0;
    p.LeftConnectoid = &left;
    p.RightConnectoid = &right;
    p.Callbacks = &callbacks;
    p.JobName = "OrvaneSyncEngineBridge";
    p.TempFolder = a.tempPath.c_str();
    p.Reserved = "";
    p.ProxyHost = a.proxyHost.c_str();
    p.ProxyUserId = a.proxyUser.c_str();
    p.ProxyPassword = a.proxyPassword.c_str();
    p.IncludeFilter = a.include.c_str();
    p.ExcludeFilter = a.exclude.c_str();
    p.CaBundlePath = a.caPath.c_str();
    p.ConflictNamePattern = a.conflictSuffix.c_str();
    p.SavePrevVersion = 1;
    p.Analyze = 1;
    p.Sync = 1;
    p.ProxyPort = a.proxyPort;
    p.ReconnectCount = 3;
    p.DownloadSpeedLimit = int32_t(a.download);
    p.UploadSpeedLimit = int32_t(a.upload);
    // The guard protects what an earlier run recorded; a first run (or one cut short before
    // it recorded anything) has nothing to lose and must be able to finish.
    const std::string local = a.filesUrl.rfind("file://", 0) == 0 ? a.filesUrl.substr(7) : a.filesUrl;
    p.LimitChanges = access((local + "/_tsdata_/_file_state_v4._ts").c_str(), F_OK) == 0 ? kLimitChanges : 0;
    // Returns when the job has ended. Everything `p` points to lives in `a`, in this frame or in
    // static storage, and so outlasts the call.
    const int result = ts::SL_RunJob(&p);
    // The last event goes after the mark is cleared, so a start it causes is taken.
    std::shared_ptr<NativeContext> context;
    {
        // The context is moved out before the flag is cleared. In the other order, a new start
        // could store its context and have it taken away here.
        std::lock_guard<std::mutex> l(state().lock);
        context = std::move(state().jobContext);
        state().running = false;
    }
    state().idle.notify_all();
    if (!context) return;
    // A failed job ends with EVENT_ERROR in place of EVENT_JOB_FINISHED, carrying the engine's
    // text for the code.
    if (result == ts::SL_OK)
        context->dispatchStatusEvent(std::to_string(C::EVENT_JOB_FINISHED), "");
    else
        context->dispatchStatusEvent(std::to_string(C::EVENT_ERROR),
                                     errorLevel(E::OSE_ASYNC_ERROR, ts::SL_GetReturnCodeText(result)));
}

// Texts of an argument, or empty (with `ok` cleared) when it is not one.
std::string textArg(const NativeValue& v, bool& ok) {
    // `ok` is cleared but never set, so one flag can gather the result of several arguments.
    std::string out;
    if (v.toUTF8(out) != aeris::ext::NativeStatus::Ok) ok = false;
    return out;
}

NativeValue fnInitialize(NativeContext&, Args args) {
    if (args.size() != 3) {
        logError("Invalid number of arguments passed into initialize()");
        return NativeValue::fromInt32(C::RET_ERR_UNKNOWN);
    }
    bool debug = false;
    args[0].toBool(debug);
    std::string appId;
    args[1].toUTF8(appId);
    // Set before the debug line below, so that line already follows the new setting.
    state().debug = debug;
    {
        std::lock_guard<std::mutex> l(state().lock);
        // An appId of "app" gives the tag "app:SyncEngineBridge", and error lines then begin
        // "e/app:SyncEngineBridge: ".
        state().tag = appId + ":" + kBaseTag;
    }
    logDebug("Initialization of Sync Engine");
    return NativeValue::fromInt32(C::RET_OK);
}

NativeValue fnStart(NativeContext& context, Args args) {
    // A fourteenth argument, the exclusion of projects held for other accounts, is ours.
    if (args.size() != 13 && args.size() != 14) {
        refuse(context, "Invalid number of arguments passed into start()");
        return NativeValue::fromInt32(C::RET_ERR_UNKNOWN);
    }
    JobArgs a;
    bool ok = true;
    a.cloudUrl = textArg(args[0], ok);
    a.tempPath = textArg(args[1], ok);
    a.filesUrl = textArg(args[2], ok);
    a.caPath = textArg(args[3], ok);
    a.token = textArg(args[4], ok);
    if (!ok) logError("Could not unmarshall the supplied arguments to start()");
    // Takes the result for the texts whose failure is not logged: the filters, the proxy host and
    // account, and the conflict suffix.
    bool ignored = true;
    a.include = textArg(args[5], ignored);
    if (args[6].toUint32(a.upload) != aeris::ext::NativeStatus::Ok)
        logError("Could not unmarshall the supplied uploadBandwidthLimit to start()");
    if (args[7].toUint32(a.download) != aeris::ext::NativeStatus::Ok)
        logError("Could not unmarshall the supplied downloadBandwidthLimit to start()");
    a.proxyHost = textArg(args[8], ignored);
    if (args[9].toUint32(a.proxyPort) != aeris::ext::NativeStatus::Ok)
        logError("Could not unmarshall the supplied proxyPort to start()");
    a.proxyUser = textArg(args[10], ignored);
    a.proxyPassword = textArg(args[11], ignored);
    a.conflictSuffix = textArg(args[12], ignored);
    if (args.size() == 14) a.exclude = textArg(args[13], ignored);

    bool idle = false;
    // Just one caller can turn the flag from false to true. A start during a job answers RET_OK
    // but drops its arguments, starts nothing and sends no event.
    if (!state().running.compare_exchange_strong(idle, true)) return NativeValue::fromInt32(C::RET_OK);
    {
        std::lock_guard<std::mutex> l(state().lock);
        // Shares ownership of the context for the length of the job. The context must already be
        // held by a shared_ptr, or shared_from_this() throws.
        state().jobContext = std::static_pointer_cast<NativeContext>(context.shared_from_this());
    }
    // Sent before the thread exists, so it comes ahead of the events of the job's callbacks.
    context.dispatchStatusEvent(std::to_string(C::EVENT_JOB_STARTED), "");
    // std::thread throws when the system cannot give a thread. The claim must then be undone, or
    // later starts would be taken for a second job and waitForIdleForTesting() would block. The
    // caller still gets RET_OK; the failure reaches it as an EVENT_ERROR after EVENT_JOB_STARTED.
    try {
        std::thread(runJob, std::move(a)).detach();
    } catch (const std::exception& e) {
        {
            std::lock_guard<std::mutex> l(state().lock);
            state().jobContext.reset();
            state().running = false;
        }
        state().idle.notify_all();
        refuse(context, std::string("The sync job thread could not start: ") + e.what());
    }
    return NativeValue::fromInt32(C::RET_OK);
}

// Passes the engine's answer on unchanged and does not wait for the job; its end is reported later
// by runJob.
NativeValue fnStop(NativeContext&, Args) {
    logDebug("Stop dispatched");
    return NativeValue::fromInt32(ts::SL_StopJob(1));
}

NativeValue fnSetBandwidthLimit(NativeContext&, Args args) {
    std::uint32_t up = 0, down = 0;
    // The count is tested first, so the short-circuit keeps both arguments from being read out of
    // range.
    if (args.size() != 2 || args[0].toUint32(up) != aeris::ext::NativeStatus::Ok ||
        args[1].toUint32(down) != aeris::ext::NativeStatus::Ok) {
        logError("Invalid number of arguments passed into setBandwidthLimit()");
        return NativeValue::fromBool(false);
    }
    ts::SL_SetBandwidthLimit(int(up), int(down));
    logDebug("Bandwidth limits: upload " + std::to_string(up) + ", download " + std::to_string(down));
    return NativeValue::fromBool(true);
}

NativeValue fnGetReturnCodeText(NativeContext&, Args args) {
    std::int32_t code = 0;
    if (args.size() != 1 || args[0].toInt32(code) != aeris::ext::NativeStatus::Ok) {
        logError("Invalid number of arguments passed into getReturnCodeText()");
        return NativeValue();
    }
    return NativeValue::fromUTF8(ts::SL_GetReturnCodeText(code));
}

NativeValue fnLog(NativeContext&, Args args) {
    if (args.size() != 3) {
        logError("Invalid number of arguments passed into log()");
        return NativeValue::fromBool(false);
    }
    std::int32_t level = 0;
    std::string t, message;
    args[0].toInt32(level);
    args[1].toUTF8(t);
    args[2].toUTF8(message);
    // Indexed by the script's level, 0 to 5. Level 2 with tag "app" and message "disk full" is
    // written at LOG_WARNING as "w/app: disk full". Another level writes nothing, yet the call
    // still answers true.
    static const struct {
        int priority;
        const char* prefix;
    } forms[] = {{LOG_CRIT, "e/%: FATAL: "}, {LOG_ERR, "e/%: "}, {LOG_WARNING, "w/%: "},
                 {LOG_INFO, "i/%: "},      {LOG_DEBUG, "d/%: "}, {LOG_DEBUG, "v/%: "}};
    if (level >= 0 && level <= 5) {
        std::string prefix = forms[level].prefix;
        // Replaces just the placeholder of the form, so a '%' inside the tag is left alone.
        prefix.replace(prefix.find('%'), 1, t);
        logLine(forms[level].priority, prefix + message);
    }
    return NativeValue::fromBool(true);
}

// A missing or unreadable file gives an empty text, as does a line of spaces alone, so callers
// need one test before they fall back.
std::string firstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

}  // namespace

std::string levels::itemProgress(std::uint64_t done, std::uint64_t total, const char* path) {
    JSONObjectSerializer level;
    level.addUInt("bytesCompleted", done);
    level.addUInt("bytesTotal", total);
    level.addString("path", rooted(path).c_str());
    return level.str();
}

std::string levels::itemFinish(int side, int action, const char* path, int error, const char* message) {
    JSONObjectSerializer level;
    level.addInt("side", side);
    level.addInt("action", action);
    level.addString("path", rooted(path).c_str());
    level.addInt("errorCode", error);
    level.addString("errorMessage", message);
    return level.str();
}

// A null or empty list gives no payloads. "a\n\n/b\n" gives the paths "/a" and "/b".
std::vector<std::string> levels::changedFiles(const char* list) {
    std::vector<std::string> paths, out;
    const std::string all = list ? list : "";
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        // The last path may lack its newline; it then runs to the end of the text.
        if (end == std::string::npos) end = all.size();
        if (end > at) paths.push_back(rooted(all.substr(at, end - at).c_str()));
        at = end + 1;
    }
    JSONArraySerializer batch;
    // 250 paths make three payloads, of 100, 100 and 50.
    for (std::size_t first = 0; first < paths.size(); first += kPathBatch) {
        // The serializer is reused, so without the reset each payload would repeat the paths of
        // those before it.
        batch.reset();
        for (std::size_t i = first; i < std::min(paths.size(), first + kPathBatch); ++i) batch.addString(paths[i].c_str());
        JSONObjectSerializer level;
        level.addObject("paths", batch);
        out.push_back(level.str());
    }
    return out;
}

std::string deviceManufacturer() {
    std::string v = firstLine("/sys/class/dmi/id/sys_vendor");
    if (!v.empty()) return v;
    struct utsname u {};
    return uname(&u) == 0 ? std::string(u.sysname) : std::string("Linux");
}

std::string deviceModel() {
    std::string v = firstLine("/sys/class/dmi/id/product_name");
    if (!v.empty()) return v;
    // The buffer is zeroed and one byte is held back from gethostname(), so the text is terminated
    // even if the name was cut.
    char host[256] = {};
    return gethostname(host, sizeof host - 1) == 0 ? std::string(host) : std::string("device");
}

void registerSyncBridge() {
    if (aeris::ext::NativeExtensions::has(C::EXTENSION_ID)) return;
    aeris::ext::NativeExtension extension;
    // The functions keep nothing in the context they are called on: contexts share state(), so the
    // limit of one job at a time holds across all of them.
    extension.initializeContext = [](const std::string&, NativeContext&, aeris::ext::ContextSetup& setup) {
        setup.functions = {
            {"initialize", fnInitialize},
            {"start", fnStart},
            {"stop", fnStop},
            {"setBandwidthLimit", fnSetBandwidthLimit},
            {"getReturnCodeText", fnGetReturnCodeText},
            {"getDeviceManufacturer", [](NativeContext&, Args) { return NativeValue::fromUTF8(deviceManufacturer()); }},
            {"getDeviceModel", [](NativeContext&, Args) { return NativeValue::fromUTF8(deviceModel()); }},
            {"log", fnLog},
        };
        return true;
    };
    aeris::ext::NativeExtensions::registerExtension(C::EXTENSION_ID, std::move(extension));
}

void setLogSinkForTesting(std::function<void(int, const std::string&)> sink) {
    std::lock_guard<std::mutex> l(state().lock);
    state().sink = std::move(sink);
}

// The predicate handles spurious wake-ups and returns at once when no job is running.
void waitForIdleForTesting() {
    std::unique_lock<std::mutex> l(state().lock);
    state().idle.wait(l, [] { return !state().running; });
}

}  // namespace sv::sync::bridge
