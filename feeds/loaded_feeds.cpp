// The reader's feed parser: parse_feed from the parser's module
// (feeds/module_entry.cpp), loaded with dlopen on first use.
#include <stdexcept>
#include <string>

#include "feeds/module_api.hpp"
#include "platform/module.hpp"

namespace feeds {

ParsedFeed parse_feed(std::string_view document, const DocumentAddress& address) {
    static const detail::ModuleApi* const api = [] {
        try {
            return platform::load_module_api<detail::ModuleApi>(NR_FEEDS_MODULE,
                                                                "nr_feeds_module_api");
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(std::string("feed parser: ") + e.what());
        }
    }();
    return api->parse_feed(document, address);
}

}  // namespace feeds
