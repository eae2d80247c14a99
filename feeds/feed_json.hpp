// JSON form of feed records (sorted keys, absent optionals omitted), shared by
// the fetcher demo and feed_dump.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "feeds/feed_record.hpp"

namespace feeds {

nlohmann::json to_json(const ParsedFeed& feed);
nlohmann::json to_json(const std::vector<ParsedFeed>& feeds);

}  // namespace feeds
