#include "feeds/http_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <utility>

namespace feeds {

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

struct UrlDeleter {
    void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// curl would guess "http://" for an address without a scheme; we refuse it
// instead, so a typo in the feed list is reported rather than silently fixed.
void require_scheme(const std::string& url) {
    UrlHandle parsed(curl_url());
    if (!parsed)
        throw RequestError(url, "out of memory");
    const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
    if (rc != CURLUE_OK)
        throw RequestError(url, curl_url_strerror(rc));
}

// State of one transfer; the write callback gets a pointer to it and it
// lives on the stack of the request that owns the easy handle.
struct Transfer {
    CURL* handle = nullptr;
    bool only_if_ok = false;
    std::size_t max_body = 0;
    bool status_known = false;
    long status = 0;
    bool skipped_body = false;
    bool body_too_large = false;
    const std::atomic<bool>* abandon = nullptr;
    bool abandoned = false;
    std::string body;
};

// libcurl calls this while data flows and, while it waits, about once a second.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.abandon->load(std::memory_order_relaxed)) {
        transfer.abandoned = true;
        return 1;
    }
    return 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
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

std::string user_agent() {
    std::string agent(PRODUCT_TOKEN);
    agent += ' ';
    agent += HOME_PAGE;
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
    // A stall limit, not a deadline: a slow but steady server is read to the end.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 3L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (transfer.abandon) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    }

    const CURLcode rc = curl_easy_perform(curl);

    if (transfer.abandoned) {
        Response response;
        response.abandoned = true;
        return response;
    }
    if (transfer.body_too_large) {
        throw RequestError(
            url, "response body larger than " + std::to_string(transfer.max_body) + " bytes");
    }
    if (rc == CURLE_WRITE_ERROR && transfer.skipped_body) {
        return Response{transfer.status, {}};
    }
    if (rc != CURLE_OK) {
        // curl's own text names the detail (host, port, limit) when it has one.
        throw RequestError(url, error_text[0] != '\0' ? error_text : curl_easy_strerror(rc));
    }

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return Response{status, std::move(transfer.body)};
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

}  // namespace feeds
