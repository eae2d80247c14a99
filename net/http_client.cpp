#include "net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

#include "product/identity.hpp"

namespace net {

namespace {

// Messages end up in one log line each, whatever the address holds.
std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
    void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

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
CURLcode run(CURL* curl, const std::string& url, Transfer& transfer) {
    MultiHandle multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK)
        throw RequestError(url, "cannot start the transfer");
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi.get(), curl};

    int running = 1;
    while (true) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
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
        if (curl_multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr) != CURLM_OK)
            throw RequestError(url, "transfer failed");
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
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

Response perform(const std::string& url, Transfer& transfer) {
    require_scheme(url);
    http_global_init();  // cheap after the first call; guards callers that forgot

    EasyHandle handle(curl_easy_init());
    if (!handle)
        throw RequestError(url, "cannot create a transfer");
    CURL* const curl = handle.get();
    transfer.handle = curl;

    const std::string agent = user_agent();
    char error_text[CURL_ERROR_SIZE] = {};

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
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    const CURLcode rc = run(curl, url, transfer);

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

RequestError::RequestError(std::string url, const std::string& reason)
    : std::runtime_error(one_line(url + ": " + reason)), url_(std::move(url)) {}

void http_global_init() {
    // A function-local static: initialised once, thread-safely, then read-only.
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) {
        throw std::runtime_error(std::string("curl_global_init: ") + curl_easy_strerror(rc));
    }
}

Response http_get(const std::string& url) {
    Transfer transfer;
    return perform(url, transfer);
}

Response http_get_if_ok(const std::string& url, std::size_t max_body,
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
    return perform(url, transfer);
}

}  // namespace net
