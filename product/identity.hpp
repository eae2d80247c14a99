// Who the product is: what it tells servers and what Help points to. Read by
// the app and by the HTTP client; depends on nothing.
#pragma once

#include <string_view>

namespace product {

// The maker's home page: ends the User-Agent and is what "Website" opens.
inline constexpr std::string_view HOME_PAGE = "https://brimvale.example.org/";
inline constexpr std::string_view PRODUCT_TOKEN = "Brimvale Browser 1.0";

}  // namespace product
