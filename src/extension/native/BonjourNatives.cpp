// The "bonjour" context on the local-network announcement daemon (avahi, over the system
// bus). Its callbacks run on the client's own poll thread; every dictionary is touched
// under the poll's lock, and reports go out as status events of the context.

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "aeris/core/Utf8.h"
#include "aeris/ext/NativeContext.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/NativeArgs.h"
#include "extension/native/ServiceNatives.h"

namespace extension::native {

using aeris::ext::NativeContext;
using aeris::ext::NativeStatus;
using BonjourArgs = std::span<const NativeValue>;

namespace {

// Longest time, in milliseconds, that close(true) holds up its caller while withdrawn services
// confirm. Groups still unconfirmed after that are freed without a serviceUnpublished event.
constexpr double kCloseWaitLimitMs = 2000;

// Indexed by Processor::state, so the order of the texts must follow the numbers given to
// setState: 0 is "created", 3 is "stopped". A number outside 0 to 3 gives an empty text.
const char* stateText(int state) {
    static const char* kTexts[] = {"created", "started", "finishing", "stopped"};
    return state >= 0 && state < 4 ? kTexts[state] : "";
}

// "_http._tcp." and "local." as avahi takes them: without the final dot.
std::string bare(std::string name) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}
// The reverse of bare(), and harmless to repeat: "local" and "local." both give "local.", and an
// empty name stays empty. Names must pass through here before they become part of a key, or the
// two spellings would count as different services.
std::string dotted(const std::string& name) { return name.empty() || name.back() == '.' ? name : name + "."; }

// No text becomes a bare null, while an empty text becomes "", so a listener can tell the two
// apart. Bytes from 0x20 up other than the quote and the backslash are copied unchanged, which
// means the result is valid UTF-8 only if the input is.
std::string jsonText(const std::optional<std::string>& text) {
    if (!text) return "null";
    std::string out = "\"";
    // The bytes are taken as unsigned because UTF-8 bytes from 0x80 up would be negative in a
    // signed char and fall into the c < 0x20 branch below.
    for (unsigned char c : *text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += char(c);
                }
        }
    }
    return out + "\"";
}

// Steps through the text one character at a time; a length of 0 marks a malformed sequence and
// ends the walk. An empty text counts as well formed.
bool wellFormedUtf8(std::string_view s) {
    while (!s.empty()) {
        char32_t cp;
        const std::size_t n = aeris::utf8::wellFormedLength(s, cp);
        if (n == 0) return false;
        s.remove_prefix(n);
    }
    return true;
}

struct Processor;

// One announced service. Its address is handed to avahi as the callback's data, so it lives behind
// a unique_ptr: moving the pointer into the map leaves the object where avahi expects it.
struct Published {
    Processor* owner = nullptr;
    std::string qualifiedName;
    AvahiEntryGroup* group = nullptr;
};

// One service seen on the network, counted so that a service visible over several interfaces or
// protocols is reported once when it appears and once when it has gone everywhere.
struct Discovered {
    int sightings = 0;  // (interface, protocol) pairs that report it
};

// One session with the daemon and all it has announced, seen and is browsing for. It is the native
// data of its context, so it points back weakly; a strong pointer would keep both alive for good.
// The avahi callbacks hold plain pointers to it, so the poll thread must have stopped before it
// goes away.
struct Processor {
    std::weak_ptr<NativeContext> context;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    // Under the poll's lock (or before the poll runs).
    std::map<std::string, std::unique_ptr<Published>> published;
    // Keyed by the full dotted name, for example "Printer._http._tcp.local.", the same form as the
    // keys of `published`.
    std::map<std::string, Discovered> discovered;
    // Keyed by dotted type and domain as browseKey builds them, for example "_http._tcp.local.",
    // so there is at most one browser for each pair.
    std::map<std::string, AvahiServiceBrowser*> browsers;
    bool open = false;
    int state = 0;
    // Follows published.size(), so that close can wait for zero while the poll's lock is free for
    // the callbacks.
    std::atomic<std::size_t> publishedCount{0};  // readable without the poll's lock
    // Serves only the wait in close. It is separate from the poll's lock because the callbacks
    // need that one to empty the map during the wait.
    std::mutex waitMutex;
    std::condition_variable unpublishedAll;

    // Once the context is gone, the event is dropped.
    void report(const std::string& code, const std::string& level) {
        if (auto c = context.lock()) c->dispatchStatusEvent(code, level);
    }
    void setState(int s) {
        state = s;
        report("bonjourState", stateText(s));
    }
    bool publishedKey(const std::string& name) const { return published.count(name) != 0; }

    ~Processor() { close(false); }

    // Opening an open session starts over: the old one is closed first, along with its services
    // and browsers. Each failure below undoes the steps before it and leaves both pointers null
    // with `open` false, so a later call can try again.
    bool start() {
        close(false);
        poll = avahi_threaded_poll_new();
        if (!poll) return false;
        int error = 0;
        // The client is made before the poll thread runs, so no lock is needed yet. Without the
        // no-fail flag, avahi refuses here when its daemon is not running, and open then answers
        // false.
        client = avahi_client_new(avahi_threaded_poll_get(poll), AvahiClientFlags(0), nullptr, nullptr, &error);
        if (!client) {
            avahi_threaded_poll_free(poll);
            poll = nullptr;
            return false;
        }
        if (avahi_threaded_poll_start(poll) < 0) {
            avahi_client_free(client);
            avahi_threaded_poll_free(poll);
            client = nullptr;
            poll = nullptr;
            return false;
        }
        open = true;
        setState(1);
        return true;
    }

    // Ends the session; when none is open it does nothing and reports nothing. With `wait`,
    // services are withdrawn and given time to confirm, otherwise they are dropped at once. It
    // must not run on the poll thread: avahi's threaded poll can be neither locked nor stopped
    // from its own callbacks.
    bool close(bool wait) {
        if (!open) return true;
        setState(2);
        avahi_threaded_poll_lock(poll);
        // Browsers go first, so no new service is reported while the withdrawals are awaited.
        for (auto& [key, browser] : browsers) avahi_service_browser_free(browser);
        browsers.clear();
        if (wait) {
            // Withdrawn groups confirm through their callback, which reports them.
            for (auto& [key, service] : published) avahi_entry_group_reset(service->group);
        } else {
            // Freeing a group withdraws its service too, but no callback follows, so these
            // services end without a serviceUnpublished event.
            for (auto& [key, service] : published) avahi_entry_group_free(service->group);
            published.clear();
        }
        // Services found so far are forgotten without serviceRemoved events.
        discovered.clear();
        // With `wait` this is the number of confirmations still to come, otherwise 0. It is set
        // under the lock, before any callback can count down from it.
        publishedCount = published.size();
        // The lock has to be released before the wait, as the confirming callbacks run under it;
        // holding on to it would make each wait last its full limit.
        avahi_threaded_poll_unlock(poll);
        if (wait) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(kCloseWaitLimitMs));
            std::unique_lock lock(waitMutex);
            // Returns at once if nothing was published, since the condition is tested before
            // sleeping.
            unpublishedAll.wait_until(lock, limit, [this] { return publishedCount.load() == 0; });
        }
        // Stopping waits for the poll thread to end. After it no callback can run, which is why
        // the lines below touch the map without the lock.
        avahi_threaded_poll_stop(poll);
        // What is left here did not confirm in time. The groups are freed before the client
        // because avahi_client_free frees the groups it still has, and their handles would then be
        // stale.
        for (auto& [key, service] : published) avahi_entry_group_free(service->group);
        published.clear();
        publishedCount = 0;
        // This also frees resolvers that have not answered yet, which are not recorded anywhere
        // here. The client uses the poll, so it has to go before it.
        avahi_client_free(client);
        avahi_threaded_poll_free(poll);
        client = nullptr;
        poll = nullptr;
        open = false;
        setState(3);
        return true;
    }
};

// Runs for each change of an announced group, on the poll thread with its lock held. An
// established group is only reported; a collision, a failure or a withdrawal ends the entry. Other
// states, such as registering, need no action.
void groupChanged(AvahiEntryGroup*, AvahiEntryGroupState state, void* data) {
    auto* service = static_cast<Published*>(data);
    Processor* p = service->owner;
    // A copy, because the name is still needed after the erase below has destroyed `service`.
    const std::string name = service->qualifiedName;
    switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED: p->report("servicePublished", name); break;
        case AVAHI_ENTRY_GROUP_COLLISION:
        case AVAHI_ENTRY_GROUP_FAILURE:
        case AVAHI_ENTRY_GROUP_UNCOMMITED: {
            auto found = p->published.find(name);
            // avahi already calls back with the uncommitted state while avahi_entry_group_new is
            // running, when the service is not in the map yet. Such a call must not free the group
            // being set up, nor may it touch another entry that has the same name.
            if (found == p->published.end() || found->second.get() != service) return;
            // Taken out before the erase, which destroys the object holding it.
            AvahiEntryGroup* group = service->group;
            const bool stopped = state == AVAHI_ENTRY_GROUP_UNCOMMITED;
            p->published.erase(found);  // `service` is gone from here on
            avahi_entry_group_free(group);
            // Only a withdrawal is reported as unpublished; after a collision or a failure the
            // entry goes without this event.
            if (stopped) p->report("serviceUnpublished", name);
            // The count changes under waitMutex so that close cannot test the old value and fall
            // asleep just after the notification has passed.
            std::lock_guard lock(p->waitMutex);
            p->publishedCount = p->published.size();
            p->unpublishedAll.notify_all();
            break;
        }
        default: break;
    }
}

// Builds the text of a serviceResolved event. A null pointer becomes a JSON null, and type, domain
// and host are given their final dot, so "_http._tcp" is written as "_http._tcp.".
std::string resolvedJson(const std::string& qualified, const char* name, const char* type, const char* domain,
                         const char* host, const AvahiAddress* address, uint16_t port, AvahiStringList* txt) {
    std::string out = "{\"qualifiedName\":" + jsonText(qualified) + ",\"name\":" +
                      jsonText(name ? std::optional<std::string>(name) : std::nullopt) + ",\"type\":" +
                      jsonText(type ? std::optional<std::string>(dotted(type)) : std::nullopt) + ",\"domain\":" +
                      jsonText(domain ? std::optional<std::string>(dotted(domain)) : std::nullopt) + ",\"hostName\":" +
                      jsonText(host ? std::optional<std::string>(dotted(host)) : std::nullopt) + ",\"addresses\":";
    // No address gives null, an address of another family gives an empty list, and an IPv4 or IPv6
    // address gives a list of one.
    if (address && (address->proto == AVAHI_PROTO_INET || address->proto == AVAHI_PROTO_INET6)) {
        char text[AVAHI_ADDRESS_STR_MAX];
        avahi_address_snprint(text, sizeof text, address);
        out += "[" + jsonText(std::string(text)) + "]";
    } else {
        out += address ? "[]" : "null";
    }
    out += ",\"port\":" + std::to_string(port) + ",\"txt\":";
    if (!txt) return out + "null}";
    // avahi keeps the list newest first; the record's own order is the reverse.
    std::vector<AvahiStringList*> items;
    // Inserting at the front turns the order around. Only pointers are collected; the list itself
    // stays with the caller.
    for (AvahiStringList* i = txt; i; i = avahi_string_list_get_next(i)) items.insert(items.begin(), i);
    out += "{";
    bool first = true;
    for (AvahiStringList* item : items) {
        char* key = nullptr;
        char* value = nullptr;
        size_t size = 0;
        // Splits an entry at its "=": "path=/a" gives key and value, "flag" gives a key and a null
        // value. An entry that cannot be split is left out.
        if (avahi_string_list_get_pair(item, &key, &value, &size) < 0) continue;
        std::optional<std::string> v;
        // Made with the explicit size, so a value may contain zero bytes. A value that is not
        // well-formed UTF-8 is written as null, just like a key without a value, because jsonText
        // would pass its bytes through.
        if (value && wellFormedUtf8(std::string_view(value, size))) v = std::string(value, size);
        out += std::string(first ? "" : ",") + jsonText(std::string(key)) + ":" + jsonText(v);
        first = false;
        // avahi allocated both strings for this call, and they have to be returned with its own
        // free function.
        avahi_free(key);
        avahi_free(value);
    }
    return out + "}}";
}

// The answer to the resolver started in browsed. Each resolver serves for one answer, found or
// failed, and is freed at the end.
void resolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char* name,
              const char* type, const char* domain, const char* host, const AvahiAddress* address, uint16_t port,
              AvahiStringList* txt, AvahiLookupResultFlags, void* data) {
    auto* p = static_cast<Processor*>(data);
    if (event == AVAHI_RESOLVER_FOUND && name && type && domain) {
        const std::string qualified = std::string(name) + "." + dotted(type) + dotted(domain);
        // The service may have disappeared, or the session's list been cleared, while the resolver
        // was working; a late answer is then ignored.
        if (p->discovered.count(qualified))
            p->report("serviceResolved", resolvedJson(qualified, name, type, domain, host, address, port, txt));
    }
    avahi_service_resolver_free(resolver);
}

// Hears each browser's findings on the poll thread. A service is reported and resolved at its
// first sighting and reported removed at its last.
void browsed(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
             const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* data) {
    auto* p = static_cast<Processor*>(data);
    if (event == AVAHI_BROWSER_FAILURE) {
        // A failed browser is of no further use. Taking it out of the map lets startBrowse be
        // called again for the same type and domain.
        for (auto it = p->browsers.begin(); it != p->browsers.end(); ++it)
            if (it->second == browser) {
                avahi_service_browser_free(browser);
                p->browsers.erase(it);
                break;
            }
        return;
    }
    // avahi's "all for now" and "cache exhausted" events carry no names and end here.
    if (!name || !type || !domain) return;
    const std::string qualified = std::string(name) + "." + dotted(type) + dotted(domain);
    if (event == AVAHI_BROWSER_NEW) {
        if (p->publishedKey(qualified)) return;  // our own
        auto& seen = p->discovered[qualified];
        // A service seen over IPv4 and IPv6 on one interface arrives twice: the count goes from 0
        // to 1 and is reported, then from 1 to 2 and is not.
        if (seen.sightings++ > 0) return;
        p->report("serviceDiscovered", qualified);
        // Asks on the interface and protocol of the first sighting. The resolver is not kept, as
        // its callback frees it.
        avahi_service_resolver_new(p->client, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                   AvahiLookupFlags(0), resolved, p);
    } else if (event == AVAHI_BROWSER_REMOVE) {
        auto found = p->discovered.find(qualified);
        // Going from 2 to 1 is silent, and only the step to 0 goes on to the report. Names that
        // were never recorded, such as our own services, are ignored.
        if (found == p->discovered.end() || --found->second.sightings > 0) return;
        p->discovered.erase(found);
        p->report("serviceRemoved", qualified);
    }
}

// The pointer is borrowed: the context's native data keeps the object alive.
Processor* processorOf(NativeContext& context) { return context.nativeDataAs<Processor>().get(); }

// A null is accepted and leaves `out` empty; anything else that is not text makes the whole call
// fail.
bool readOptionalText(const NativeValue& value, std::optional<std::string>& out) {
    if (value.isNull()) return true;
    std::string s;
    if (value.toUTF8(s) != NativeStatus::Ok) return false;
    out = s;
    return true;
}

NativeValue bonjourOpen(NativeContext& context, BonjourArgs) {
    auto* p = processorOf(context);
    return NativeValue::fromBool(p && p->start());
}

// Refuses when the first argument is not a boolean. With true it can hold up the calling thread
// for as long as the limit above.
NativeValue bonjourClose(NativeContext& context, BonjourArgs args) {
    auto* p = processorOf(context);
    bool wait = false;
    if (!p || !readBool(argument(args, 0), wait)) return NativeValue::fromBool(false);
    return NativeValue::fromBool(p->close(wait));
}

NativeValue bonjourIsOpen(NativeContext& context, BonjourArgs) {
    auto* p = processorOf(context);
    return NativeValue::fromBool(p && p->open);
}

// Takes name, type, port, domain and properties. True means only that avahi has accepted the
// request; whether the name was established arrives later through groupChanged.
NativeValue bonjourPublishService(NativeContext& context, BonjourArgs args) {
    auto* p = processorOf(context);
    std::string name, type;
    std::uint32_t port = 0;
    std::optional<std::string> domain;
    if (!p || !p->open || argument(args, 0).toUTF8(name) != NativeStatus::Ok ||
        argument(args, 1).toUTF8(type) != NativeStatus::Ok || !readUint32(argument(args, 2), port) ||
        !readOptionalText(argument(args, 3), domain) || name.empty() || type.empty())
        return NativeValue::fromBool(false);
    // A null or empty domain stands for "local.".
    const std::string qualifiedDomain = dotted(domain && !domain->empty() ? *domain : "local.");
    // "Desk", "_http._tcp" and no domain give "Desk._http._tcp.local.". The form must match the
    // one built in browsed, which recognises our own services by it.
    const std::string qualified = name + "." + dotted(type) + qualifiedDomain;
    AvahiStringList* txt = nullptr;
    const NativeValue& properties = argument(args, 4);
    std::uint32_t count = 0;
    if (properties.getArrayLength(count) == NativeStatus::Ok) {
        // The properties are one flat list of keys and values: ["path", "/a", "flag", null]
        // becomes the entries "path=/a" and "flag". A key that cannot be read is skipped together
        // with its value.
        for (std::uint32_t i = 0; i < count; i += 2) {
            NativeValue k, v;
            std::string key, value;
            if (properties.getArrayElement(i, k) != NativeStatus::Ok || k.toUTF8(key) != NativeStatus::Ok) continue;
            if (i + 1 >= count) break;  // a key without its value
            properties.getArrayElement(i + 1, v);
            // A null value adds the key without "=", which resolvedJson reads back as null. A
            // value that is neither null nor text leaves the key out.
            if (v.isNull()) txt = avahi_string_list_add(txt, key.c_str());
            else if (v.toUTF8(value) == NativeStatus::Ok)
                txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
        }
    }
    // avahi's objects may be used from this thread only while the poll's lock is held. The
    // arguments were read beforehand to keep that time short.
    avahi_threaded_poll_lock(p->poll);
    bool started = false;
    if (!p->published.count(qualified)) {
        auto service = std::make_unique<Published>();
        service->owner = p;
        service->qualifiedName = qualified;
        // avahi gets the plain pointer now, while `service` still owns the object. If a later step
        // fails, the group is freed below before `service` is destroyed.
        service->group = avahi_entry_group_new(p->client, groupChanged, service.get());
        const std::string bareDomain = bare(qualifiedDomain);
        // Passing no domain lets avahi use its default, and passing no host announces this
        // machine's own name.
        if (service->group &&
            avahi_entry_group_add_service_strlst(service->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                 AvahiPublishFlags(0), name.c_str(), bare(type).c_str(),
                                                 bareDomain == "local" ? nullptr : bareDomain.c_str(), nullptr,
                                                 uint16_t(port & 0xFFFF), txt) == 0 &&
            avahi_entry_group_commit(service->group) == 0) {
            // The callbacks that follow the commit find the entry in place, since they cannot run
            // until the lock is released.
            p->published[qualified] = std::move(service);
            p->publishedCount = p->published.size();
            started = true;
        } else if (service->group) {
            avahi_entry_group_free(service->group);
        }
    }
    avahi_threaded_poll_unlock(p->poll);
    // avahi has put the entries into its own request, so the list is still ours to free, whether
    // or not the service was accepted.
    avahi_string_list_free(txt);
    return NativeValue::fromBool(started);
}

// Only asks for the withdrawal. The entry stays in the map until groupChanged hears that the group
// is uncommitted, so publishing the same name again is refused until then. The name must be the
// full dotted one used in the events.
NativeValue bonjourUnpublishService(NativeContext& context, BonjourArgs args) {
    auto* p = processorOf(context);
    std::string qualified;
    if (!p || !p->open || argument(args, 0).toUTF8(qualified) != NativeStatus::Ok) return NativeValue::fromBool(false);
    avahi_threaded_poll_lock(p->poll);
    auto found = p->published.find(qualified);
    const bool asked = found != p->published.end() && avahi_entry_group_reset(found->second->group) == 0;
    avahi_threaded_poll_unlock(p->poll);
    return NativeValue::fromBool(asked);
}

// Gives startBrowse and stopBrowse the same key for the same target: "_http._tcp" with a null
// domain and "_http._tcp." with "local" both give "_http._tcp.local.".
bool browseKey(BonjourArgs args, std::string& type, std::string& domain, std::string& key) {
    std::optional<std::string> given;
    if (argument(args, 0).toUTF8(type) != NativeStatus::Ok || type.empty() || !readOptionalText(argument(args, 1), given))
        return false;
    domain = dotted(given && !given->empty() ? *given : "local.");
    key = dotted(type) + domain;
    return true;
}

// Answers false when a browser for the same type and domain is already running, which is left as
// it is.
NativeValue bonjourStartBrowse(NativeContext& context, BonjourArgs args) {
    auto* p = processorOf(context);
    std::string type, domain, key;
    if (!p || !p->open || !browseKey(args, type, domain, key)) return NativeValue::fromBool(false);
    avahi_threaded_poll_lock(p->poll);
    bool started = false;
    if (!p->browsers.count(key)) {
        AvahiServiceBrowser* browser =
            avahi_service_browser_new(p->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, bare(type).c_str(),
                                      bare(domain).c_str(), AvahiLookupFlags(0), browsed, p);
        if (browser) {
            p->browsers[key] = browser;
            started = true;
        }
    }
    avahi_threaded_poll_unlock(p->poll);
    return NativeValue::fromBool(started);
}

NativeValue bonjourStopBrowse(NativeContext& context, BonjourArgs args) {
    auto* p = processorOf(context);
    std::string type, domain, key;
    if (!p || !p->open || !browseKey(args, type, domain, key)) return NativeValue::fromBool(false);
    avahi_threaded_poll_lock(p->poll);
    auto found = p->browsers.find(key);
    const bool stopped = found != p->browsers.end();
    if (stopped) {
        // With the lock held, no call of browsed can be under way for this browser.
        avahi_service_browser_free(found->second);
        p->browsers.erase(found);
    }
    avahi_threaded_poll_unlock(p->poll);
    return NativeValue::fromBool(stopped);
}

}  // namespace

// Runs resolvedJson on plain values, without a daemon. An address that is empty or cannot be
// parsed is passed as none and gives null.
std::string bonjourResolvedJsonForTesting(const std::string& qualified, const char* name, const char* type,
                                          const char* domain, const char* host, const std::string& ipv4,
                                          std::uint16_t port, const std::vector<std::string>& txt) {
    AvahiAddress address{};
    const bool parsed = !ipv4.empty() && avahi_address_parse(ipv4.c_str(), AVAHI_PROTO_UNSPEC, &address);
    AvahiStringList* list = nullptr;
    // Adding in the given order leaves avahi's list reversed, as one from the network would be, so
    // the output has the order of `txt`. The size is passed along so entries can hold any bytes.
    for (const auto& item : txt)
        list = avahi_string_list_add_arbitrary(list, reinterpret_cast<const uint8_t*>(item.data()), item.size());
    const std::string out = resolvedJson(qualified, name, type, domain, host, parsed ? &address : nullptr, port, list);
    avahi_string_list_free(list);
    return out;
}

std::vector<aeris::ext::NativeFunctionEntry> bonjourFunctions() {
    return {{"open", bonjourOpen},
            {"close", bonjourClose},
            {"isOpen", bonjourIsOpen},
            {"publishService", bonjourPublishService},
            {"unpublishService", bonjourUnpublishService},
            {"startBrowse", bonjourStartBrowse},
            {"stopBrowse", bonjourStopBrowse}};
}

void setUpBonjourContext(NativeContext& context, aeris::ext::ContextSetup& setup) {
    auto processor = std::make_shared<Processor>();
    // Set before the script can call open, as the first state report already goes through it.
    processor->context = context.shared_from_this();
    context.setNativeData(processor);
    setup.functions = bonjourFunctions();
    // Stops the poll thread together with the context, without waiting for confirmations.
    setup.finalizer = [](NativeContext& c) {
        if (auto* p = processorOf(c)) p->close(false);
    };
}

}  // namespace extension::native
