// The update channels' documents from the release server: the self-updater's
// manifest read against the running version (with the version bound to its
// signature when it makes an offer) and the distribution-package feed read
// and checked. The same text goes to both readers.

#include "arch_update/release.hpp"
#include "plugins/updater/manifest.hpp"
#include "plugins/updater/minisign.hpp"
#include "plugins/updater/release.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    auto manifest = shell::updater::read_manifest(text, "0.1.72");
    if (auto* offer = std::get_if<std::optional<shell::updater::release_offer>>(&manifest);
        offer && *offer) {
        // The offer travels to the page with its whole manifest.
        (void)(*offer)->raw.dump();
        (void)shell::updater::version_binding_failure(**offer);
    }
    if (auto sig = shell::updater::parse_signature(text)) {
        (void)shell::updater::signed_version(*sig);
    }

    auto feed = arch_update::decode_release(text);
    if (auto* release = std::get_if<arch_update::ArchRelease>(&feed)) {
        bool valid = arch_update::valid_release(*release, "https://releases.tormvale.example");
        // A valid record is written back as exactly the six members.
        if (valid && arch_update::to_json(*release).size() != 6) {
            __builtin_trap();
        }
        (void)arch_update::is_newer(release->version, "0.1.72");
    }
    return 0;
}
