#include "net/url_resolver.hpp"

#include <curl/curl.h>

#include <memory>

namespace net {
namespace {

struct UrlDeleter {
    void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
};
struct TextDeleter {
    void operator()(char* text) const noexcept { curl_free(text); }
};

}  // namespace

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
    // curl reads C strings: a NUL would silently cut either one short.
    if (base.find('\0') != std::string_view::npos ||
        reference.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(base).c_str(),
                             CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    if (reference.starts_with('#')) {
        // curl 7.88 drops the base's last path segment and query for a
        // fragment-only reference; RFC 3986 keeps them.
        if (curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
            return std::nullopt;
        }
        char* whole = nullptr;
        if (curl_url_get(url.get(), CURLUPART_URL, &whole, 0) != CURLUE_OK)
            return std::nullopt;
        const std::unique_ptr<char, TextDeleter> owned(whole);
        return std::string(whole) + std::string(reference);
    }
    // With a URL in the handle, a relative one is resolved against it.
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(reference).c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) != CURLUE_OK) {
        return std::nullopt;
    }
    char* whole = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &whole, 0) != CURLUE_OK)
        return std::nullopt;
    const std::unique_ptr<char, TextDeleter> owned(whole);
    return std::string(whole);
}

}  // namespace net
