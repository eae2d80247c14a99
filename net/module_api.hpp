// The entry of the HTTP module that the reader loads at run time (see
// loaded_net.cpp): the library's functions, looked up by one C name. Clients
// and caches cross as the module's own objects, opaque to the reader.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.hpp"

namespace net::detail {

struct ModuleApi {
    void (*global_init)();
    void* (*new_caches)();
    void (*delete_caches)(void* caches);
    void* (*new_client)(void* caches, long idle_connections);
    void (*delete_client)(void* client);
    Response (*get)(void* client, const std::string& url);
    Response (*get_if_ok)(void* client, const std::string& url, std::size_t max_body,
                          const std::atomic<bool>* abandon);
    void (*close_connections)(void* client);
    std::optional<std::string> (*resolve_url)(std::string_view base, std::string_view reference);
};

}  // namespace net::detail

// The one symbol the module exports.
extern "C" const net::detail::ModuleApi* nr_net_module_api();
