// The HTTP client as a module of its own, linked to libcurl, which brings
// some thirty shared libraries (TLS, Kerberos, LDAP, SSH, ...): the reader
// loads it with its first request, so a window with no feeds never waits
// for them.
#include "net/module_api.hpp"
#include "net/url_resolver.hpp"

namespace {

using net::HttpClient;
using net::SharedCaches;

const net::detail::ModuleApi api{
    net::http_global_init,
    [] { return static_cast<void*>(new SharedCaches); },
    [](void* caches) { delete static_cast<SharedCaches*>(caches); },
    [](void* caches, long idle_connections) {
        return static_cast<void*>(
            new HttpClient(static_cast<SharedCaches*>(caches), idle_connections));
    },
    [](void* client) { delete static_cast<HttpClient*>(client); },
    [](void* client, const std::string& url) { return static_cast<HttpClient*>(client)->get(url); },
    [](void* client, const std::string& url, std::size_t max_body,
       const std::atomic<bool>* abandon) {
        return static_cast<HttpClient*>(client)->get_if_ok(url, max_body, abandon);
    },
    [](void* client) { static_cast<HttpClient*>(client)->close_connections(); },
    net::resolve_url,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const net::detail::ModuleApi*
nr_net_module_api() {
    return &api;
}
