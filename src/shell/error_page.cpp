#include "shell/error_page.hpp"

namespace shell {
namespace {

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::string load_error_page(std::string_view reason) {
    // The engine's own error page has no colours of its own and shows black
    // text on the window's near-black background; this one is readable there.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
           "<style>html{background:#040908;color:#dfe4e1;font:15px/1.5 sans-serif}"
           "body{margin:48px 32px}h1{font-size:20px;letter-spacing:.08em;color:#fff}"
           "p{color:#dfe4e1cc}</style></head><body><h1>COULD NOT CONNECT</h1>"
           "<p>The sign-in page could not be loaded: " +
           escape_html(reason) +
           "</p><p>Check the network connection, then close this window and sign in again.</p>"
           "</body></html>";
}

} // namespace shell
