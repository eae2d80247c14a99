#include "net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "product/identity.hpp"

namespace net {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
    void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

struct ShareDeleter {
    void operator()(CURLSH* handle) const noexcept { curl_share_cleanup(handle); }
};
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;

struct UrlDeleter {
    void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// curl would guess "http://" for an address without a scheme; we refuse it
// instead, so a typo in the feed list is reported rather than silently fixed.
void require_scheme(const std::string& url) {
    // curl reads the address up to its first NUL: another address than the one given.
    if (url.find('\0') != std::string::npos)
        throw RequestError(url, "malformed address (NUL byte)");
    UrlHandle parsed(curl_url());
    if (!parsed)
        throw RequestError(url, "out of memory");
    const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
    if (rc != CURLUE_OK)
        throw RequestError(url, curl_url_strerror(rc));
}

using Clock = std::chrono::steady_clock;

// Longest silence from the server once a connection stands, anywhere in
// the exchange; connecting has its own limit of the same length.
constexpr auto MAX_SILENCE = std::chrono::seconds(3);

// State of one transfer; the callbacks get a pointer to it and it lives on
// the stack of the request that owns the easy handle.
struct Transfer {
    CURL* handle = nullptr;
    // Set once a connection stands and the request is about to go out.
    bool waiting = false;
    Clock::time_point last_heard{};
    curl_off_t bytes_heard = 0;
    bool only_if_ok = false;
    std::size_t max_body = 0;
    bool status_known = false;
    long status = 0;
    bool skipped_body = false;
    bool body_too_large = false;
    // The caller's flag: once set, the transfer is given up at its next wake.
    const std::atomic<bool>* abandon = nullptr;
    bool abandoned = false;
    std::string body;
};

bool give_up(Transfer& transfer) {
    if (transfer.abandon && transfer.abandon->load(std::memory_order_relaxed))
        transfer.abandoned = true;
    return transfer.abandoned;
}

// Called once a connection (new or reused) stands, before each request of
// the exchange, redirects included: the silence clock starts here.
int on_request(void* user, char*, char*, int, int) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.waiting = true;
    transfer.last_heard = Clock::now();
    return CURL_PREREQFUNC_OK;
}

std::size_t on_header(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->last_heard = Clock::now();
    return size * count;
}

// Raw body bytes as they arrive, before content decoding may hold them back.
int on_progress(void* user, curl_off_t download_now, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (download_now != transfer.bytes_heard) {
        transfer.bytes_heard = download_now;
        transfer.last_heard = Clock::now();
    }
    return give_up(transfer) ? 1 : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    transfer.last_heard = Clock::now();
    if (transfer.only_if_ok) {
        // Redirect bodies never reach us, so the first call sees the final status.
        if (!transfer.status_known) {
            curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &transfer.status);
            transfer.status_known = true;
        }
        if (transfer.status != 200) {
            transfer.skipped_body = true;
            return CURL_WRITEFUNC_ERROR;
        }
        if (length > transfer.max_body - transfer.body.size()) {
            transfer.body_too_large = true;
            return CURL_WRITEFUNC_ERROR;
        }
    }
    transfer.body.append(data, length);
    return length;
}

// Drives the transfer and watches the silence limit itself: libcurl's own
// low-speed rule averages over its window, and its idle wake-ups come only
// about once a second, too coarse for a limit of 3 s.
// The multi handle holds the open connections (and, without a share, the DNS
// answers) between transfers; a transfer left unfinished closes its own.
CURLcode run(CURLM* multi, CURL* curl, const std::string& url, Transfer& transfer) {
    if (curl_multi_add_handle(multi, curl) != CURLM_OK)
        throw RequestError(url, "cannot start the transfer");
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi, curl};

    int running = 1;
    while (true) {
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            throw RequestError(url, "transfer failed");
        if (running == 0 || give_up(transfer))
            break;
        int wait_ms = 1000;
        if (transfer.waiting) {
            const auto left = MAX_SILENCE - (Clock::now() - transfer.last_heard);
            if (left <= Clock::duration::zero()) {
                throw RequestError(url, "timed out: nothing received for " +
                                            std::to_string(MAX_SILENCE.count()) + " seconds");
            }
            const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            wait_ms = static_cast<int>(std::min<long long>(wait_ms, left_ms));
        }
        if (curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr) != CURLM_OK)
            throw RequestError(url, "transfer failed");
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
            return message->data.result;
    }
    return CURLE_FAILED_INIT;
}

std::string user_agent() {
    std::string agent(product::PRODUCT_TOKEN);
    agent += ' ';
    agent += product::HOME_PAGE;
    return agent;
}

}  // namespace

struct SharedCaches::State {
    ShareHandle share{curl_share_init()};
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

namespace {

void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<SharedCaches::State*>(user)->locks.at(data).lock();
}

void unlock_shared(CURL*, curl_lock_data data, void* user) {
    static_cast<SharedCaches::State*>(user)->locks.at(data).unlock();
}

}  // namespace

struct HttpClient::Handles {
    CURLSH* share = nullptr;
    long idle_connections = 0;
    EasyHandle easy;
    // Made on the first request and after close_connections().
    MultiHandle multi;
    std::array<char, CURL_ERROR_SIZE> error_text{};
};

namespace {

// The authorities HTTPS addresses are checked against: the system's, or
// the file and directories named the way OpenSSL's own tools read them.
void choose_authorities(CURL* curl) {
    if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0')
        curl_easy_setopt(curl, CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0')
        curl_easy_setopt(curl, CURLOPT_CAPATH, dir);
}

Response perform(HttpClient::Handles& handles, const std::string& url, Transfer& transfer) {
    require_scheme(url);
    http_global_init();  // cheap after the first call; guards callers that forgot

    if (!handles.easy)
        handles.easy.reset(curl_easy_init());
    if (!handles.easy)
        throw RequestError(url, "cannot create a transfer");
    if (!handles.multi) {
        handles.multi.reset(curl_multi_init());
        if (!handles.multi)
            throw RequestError(url, "cannot start the transfer");
        curl_multi_setopt(handles.multi.get(), CURLMOPT_MAXCONNECTS, handles.idle_connections);
    }
    CURL* const curl = handles.easy.get();
    // Back to a fresh handle's settings: no cookies, headers, redirect or
    // authentication state from the previous request. Open connections, DNS
    // answers and TLS sessions stay.
    curl_easy_reset(curl);
    transfer.handle = curl;

    const std::string agent = user_agent();
    // Kept with the handle, which may outlive this call.
    char* const error_text = handles.error_text.data();
    error_text[0] = '\0';

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 30L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 3L);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_request);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    choose_authorities(curl);
    if (handles.share != nullptr)
        curl_easy_setopt(curl, CURLOPT_SHARE, handles.share);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    const CURLcode rc = run(handles.multi.get(), curl, url, transfer);

    if (transfer.abandoned) {
        Response response;
        response.abandoned = true;
        return response;
    }
    if (transfer.body_too_large) {
        throw RequestError(
            url, "response body larger than " + std::to_string(transfer.max_body) + " bytes");
    }
    char* final_url = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &final_url);
    std::string answered = final_url != nullptr ? final_url : url;
    if (rc == CURLE_WRITE_ERROR && transfer.skipped_body) {
        return Response{transfer.status, {}, std::move(answered), false};
    }
    if (rc != CURLE_OK) {
        // curl's own text names the detail (host, port, limit) when it has one.
        throw RequestError(url, error_text[0] != '\0' ? error_text : curl_easy_strerror(rc));
    }

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return Response{status, std::move(transfer.body), std::move(answered), false};
}

}  // namespace

void http_global_init() {
    // A function-local static: initialised once, thread-safely, then read-only.
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) {
        throw std::runtime_error(std::string("curl_global_init: ") + curl_easy_strerror(rc));
    }
}

SharedCaches::SharedCaches() : state_(std::make_unique<State>()) {
    http_global_init();
    CURLSH* const share = state_->share.get();
    if (share == nullptr)
        throw std::runtime_error("curl_share_init failed");
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock_shared);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock_shared);
    curl_share_setopt(share, CURLSHOPT_USERDATA, state_.get());
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

SharedCaches::~SharedCaches() = default;

HttpClient::HttpClient(SharedCaches* shared, long idle_connections)
    : handles_(std::make_unique<Handles>()) {
    handles_->share = shared != nullptr ? shared->state_->share.get() : nullptr;
    handles_->idle_connections = idle_connections;
}

HttpClient::~HttpClient() {
    // Connections close before the easy handle, which the share outlives.
    handles_->multi.reset();
    handles_->easy.reset();
}

void HttpClient::close_connections() {
    handles_->multi.reset();
}

Response HttpClient::get(const std::string& url) {
    Transfer transfer;
    return perform(*handles_, url, transfer);
}

Response HttpClient::get_if_ok(const std::string& url, std::size_t max_body,
                               const std::atomic<bool>* abandon) {
    if (abandon && abandon->load(std::memory_order_relaxed)) {
        Response response;
        response.abandoned = true;
        return response;
    }
    Transfer transfer;
    transfer.only_if_ok = true;
    transfer.max_body = max_body;
    transfer.abandon = abandon;
    return perform(*handles_, url, transfer);
}

Response http_get(const std::string& url) {
    return HttpClient().get(url);
}

Response http_get_if_ok(const std::string& url, std::size_t max_body,
                        const std::atomic<bool>* abandon) {
    return HttpClient().get_if_ok(url, max_body, abandon);
}

}  // namespace net
