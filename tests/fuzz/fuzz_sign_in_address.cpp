// The sign-in window's address rules: the address the page asks to open,
// the navigations of the sign-in page and the cookie domains.

#include "auth_window/address.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const auth_window::origin sign_in{"https", "signin.tormvale.example", 443};
    static const std::vector<std::string> domains = {"tormvale.example", "127.0.0.1"};
    (void)auth_window::origin_of(text);
    (void)auth_window::is_auth_page(text, sign_in);
    (void)auth_window::is_auth_callback(text);
    (void)auth_window::is_tormvale_cookie(text, domains);
    return 0;
}
