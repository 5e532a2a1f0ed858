// The self-updater's download on its own, for tests/bench/update-download.mjs:
// fetches one signed release into an unnamed temporary file with the
// signature check, exactly as the plug-in does, and prints the time it took
// and how far the process's resident memory grew meanwhile.
//
//   bench_update_download <url> <signature base64> <public key base64> <version>

#include "plugins/updater/release.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <url> <signature> <public key> <version>\n", argv[0]);
        return 2;
    }
    using namespace shell::updater;
    auto key = parse_public_key(argv[3]);
    if (!key) {
        std::fprintf(stderr, "unreadable public key\n");
        return 2;
    }
    release_offer offer;
    offer.url = argv[1];
    offer.signature = argv[2];
    // The manifest's version, which the signature must name.
    offer.version = argv[4];
    std::uint64_t progress_events = 0;
    download_events events;
    events.progress = [&](std::uint64_t) { ++progress_events; };
    long rss_before = status_kib("VmRSS");
    auto start = std::chrono::steady_clock::now();
    auto result = download_release(offer, *key, "/tmp", events);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (auto* failure = std::get_if<std::string>(&result)) {
        std::fprintf(stderr, "%s\n", failure->c_str());
        return 1;
    }
    std::printf("{\"seconds\":%.6f,\"rssGrowthKiB\":%ld,\"progressEvents\":%llu}\n", seconds,
                status_kib("VmHWM") - rss_before, static_cast<unsigned long long>(progress_events));
    return 0;
}
