// The app scheme's request paths: any request URI is resolved against a
// small asset table laid out as the generator lays out the real one, and
// its content type is determined.

#include "asset_table_fixture.hpp"
#include "shell/serve.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

const shell::asset_table& table() {
    static const test_assets::table_builder builder = [] {
        test_assets::table_builder b;
        b.compressed("/index.html", "<!doctype html><div id=\"root\"></div>")
            .compressed("/assets/index-x.js", "export {};")
            .compressed("/assets/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>")
            .stored("/assets/hero.png", std::string("\x89PNG\r\n\x1a\n", 8))
            .compressed("/docs/index.html", "<p>docs</p>");
        return b;
    }();
    static const shell::asset_table t = builder.table();
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view uri(reinterpret_cast<const char*>(data), size);
    (void)shell::resolve_request_path(uri);
    shell::served_asset answer = shell::serve_request(table(), uri);
    // Every request resolves, at the latest to the entry page.
    if (answer.key.empty()) {
        __builtin_trap();
    }
    return 0;
}
