// The reader's HTTP client: the same functions as http_client.cpp and
// url_resolver.cpp, from the HTTP module (net/module_entry.cpp), which is
// loaded with dlopen on first use. libcurl and the thirty libraries it brings
// then cost nothing before the window when there is nothing to fetch.
#include <mutex>
#include <stdexcept>
#include <string>

#include "net/module_api.hpp"
#include "net/url_resolver.hpp"
#include "platform/module.hpp"

namespace net {
namespace {

const detail::ModuleApi& module() {
    static const detail::ModuleApi* api = [] {
        try {
            // Clients on other threads may hold its code until the process ends.
            return platform::load_module_api<detail::ModuleApi>(NR_NET_MODULE, "nr_net_module_api");
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(std::string("http: ") + e.what());
        }
    }();
    return *api;
}

}  // namespace

// Each holds the module's own object of the same name. A client is made with
// its first request: a refresh with nothing to fetch loads nothing.
struct SharedCaches::State {
    void* caches;
};
struct HttpClient::Handles {
    void* caches;
    long idle_connections;
    void* client = nullptr;

    void* made() {
        if (!client)
            client = module().new_client(caches, idle_connections);
        return client;
    }
};

void http_global_init() {
    module().global_init();
}

SharedCaches::SharedCaches() : state_(std::make_unique<State>(State{module().new_caches()})) {}

SharedCaches::~SharedCaches() {
    module().delete_caches(state_->caches);
}

HttpClient::HttpClient(SharedCaches* shared, long idle_connections)
    : handles_(std::make_unique<Handles>(
          Handles{shared ? shared->state_->caches : nullptr, idle_connections})) {}

HttpClient::~HttpClient() {
    if (handles_->client)
        module().delete_client(handles_->client);
}

void HttpClient::close_connections() {
    if (handles_->client)
        module().close_connections(handles_->client);
}

Response HttpClient::get(const std::string& url) {
    return module().get(handles_->made(), url);
}

Response HttpClient::get_if_ok(const std::string& url, std::size_t max_body,
                               const std::atomic<bool>* abandon) {
    return module().get_if_ok(handles_->made(), url, max_body, abandon);
}

Response http_get(const std::string& url) {
    return HttpClient().get(url);
}

Response http_get_if_ok(const std::string& url, std::size_t max_body,
                        const std::atomic<bool>* abandon) {
    return HttpClient().get_if_ok(url, max_body, abandon);
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
    return module().resolve_url(base, reference);
}

}  // namespace net
