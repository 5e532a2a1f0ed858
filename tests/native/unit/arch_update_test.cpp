// The distribution-package channel: the feed's rules, the version order,
// the download folder, and the package download against a loopback server
// with every way an answer can go wrong.

#include "arch_update/arch_update.hpp"
#include "arch_update/files.hpp"
#include "arch_update/release.hpp"
#include "case_names.hpp"
#include "loopback_server.hpp"
#include "temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <thread>

namespace fs = std::filesystem;
using arch_update::ArchRelease;

namespace {

// The base handed to valid_release; feed_text builds URLs under it unless another host is passed,
// and the "other host" and "plain http" cases show a differing base makes a record invalid.
const std::string base = "https://releases.example";

// The filename and URL are derived from the version: for 0.1.73 the file ends
// "-0.1.73-1-x86_64.pkg.tar.zst" and sits under "/releases/…-v0.1.73/arch/". `bytes` is spliced in
// raw, so callers can pass negatives, fractions or strings, and `extra` goes before the closing
// brace to add or repeat keys.
std::string feed_text(const std::string& version, std::string sha, const std::string& bytes,
                      const std::string& host = base, const std::string& extra = "") {
    std::string file = "quorvane-" + version + "-1-x86_64.pkg.tar.zst";
    return R"({"version":")" + version + R"(","architecture":"x86_64","filename":")" + file +
           R"(","url":")" + host + "/releases/quorvane-v" + version + "/arch/" + file +
           R"(","sha256":")" + sha + R"(","bytes":)" + bytes + extra + "}";
}

// A well-formed digest for records whose bytes are never checked against it.
const std::string zeros(64, '0');

// Lower-case hex of the 32-byte digest, high nibble first, so byte 0xa3 becomes "a3" and the
// result is 64 characters.
std::string sha256_hex(const std::string& data) {
    unsigned char d[32];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
    std::string out;
    for (unsigned char b : d) {
        static const char* hex = "0123456789abcdef";
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

using test_files::temp_dir;

void write_file(const fs::path& p, const std::string& data) {
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // the code under test reads the file; binary mode keeps the bytes exactly.
    std::ofstream(p, std::ios::binary) << data;
}

// ---- the feed's rules ---------------------------------------------------------

struct feed_case {
    // Also the test's name, through test_names::from_text.
    const char* name;
    std::string text;
    // "ok", "invalid" (a rule fails) or "decode" (the text cannot be read).
    std::string expect;
};

class FeedRules : public ::testing::TestWithParam<feed_case> {};

// Decoding and validating are checked separately: a "decode" case must fail in decode_release, and
// every other case must decode and then pass or fail valid_release.
TEST_P(FeedRules, DecodeThenValidate) {
    const auto& c = GetParam();
    auto decoded = arch_update::decode_release(c.text);
    if (c.expect == "decode") {
        EXPECT_TRUE(std::holds_alternative<std::string>(decoded));
        return;
    }
    // On an unexpected decode failure the string alternative holds the reason, printed with the
    // assertion.
    ASSERT_TRUE(std::holds_alternative<ArchRelease>(decoded)) << std::get<std::string>(decoded);
    EXPECT_EQ(arch_update::valid_release(std::get<ArchRelease>(decoded), base), c.expect == "ok");
}

// Shows the digest rule takes upper-case hex, and later that the record keeps that case.
const std::string upper_sha(64, 'A');

// 524288000 bytes is accepted and 524288001 is not, so the size bound is inclusive; an unknown key
// is accepted, while a repeated key, a missing member, trailing text and a non-integer or negative
// size fail in decoding rather than validation.
INSTANTIATE_TEST_SUITE_P(
    Table, FeedRules,
    ::testing::Values(
        feed_case{"plain", feed_text("0.1.73", zeros, "1"), "ok"},
        feed_case{"leading zeros", feed_text("01.002.0003", zeros, "1"), "ok"},
        feed_case{"upper-case digest", feed_text("1.0.0", upper_sha, "524288000"), "ok"},
        feed_case{"extra key", feed_text("1.0.0", zeros, "5", base, R"(,"x":1)"), "ok"},
        feed_case{"two parts", feed_text("1.0", zeros, "1"), "invalid"},
        feed_case{"four parts", feed_text("1.0.0.0", zeros, "1"), "invalid"},
        feed_case{"empty part", feed_text("1..0", zeros, "1"), "invalid"},
        feed_case{"leading v", feed_text("v1.0.0", zeros, "1"), "invalid"},
        feed_case{"leading space", feed_text(" 1.0.0", zeros, "1"), "invalid"},
        feed_case{"leading plus", feed_text("+1.0.0", zeros, "1"), "invalid"},
        feed_case{"suffix", feed_text("1.0.0-1", zeros, "1"), "invalid"},
        feed_case{"63 hex", feed_text("1.0.0", std::string(63, 'a'), "1"), "invalid"},
        feed_case{"65 hex", feed_text("1.0.0", std::string(65, 'a'), "1"), "invalid"},
        feed_case{"letter past f", feed_text("1.0.0", std::string(63, 'a') + "g", "1"), "invalid"},
        feed_case{"zero bytes", feed_text("1.0.0", zeros, "0"), "invalid"},
        feed_case{"past 500 MiB", feed_text("1.0.0", zeros, "524288001"), "invalid"},
        feed_case{"other host", feed_text("1.0.0", zeros, "1", "https://elsewhere.example"),
                  "invalid"},
        feed_case{"plain http", feed_text("1.0.0", zeros, "1", "http://releases.example"),
                  "invalid"},
        feed_case{
            "upper-case architecture",
            R"({"version":"1.0.0","architecture":"X86_64","filename":"quorvane-1.0.0-1-x86_64.pkg.tar.zst","url":"https://releases.example/releases/quorvane-v1.0.0/arch/quorvane-1.0.0-1-x86_64.pkg.tar.zst","sha256":")" +
                zeros + R"(","bytes":1})",
            "invalid"},
        feed_case{
            "query string",
            R"({"version":"1.0.0","architecture":"x86_64","filename":"quorvane-1.0.0-1-x86_64.pkg.tar.zst","url":"https://releases.example/releases/quorvane-v1.0.0/arch/quorvane-1.0.0-1-x86_64.pkg.tar.zst?x=1","sha256":")" +
                zeros + R"(","bytes":1})",
            "invalid"},
        feed_case{"negative bytes", feed_text("1.0.0", zeros, "-1"), "decode"},
        feed_case{"fraction bytes", feed_text("1.0.0", zeros, "1.5"), "decode"},
        feed_case{"exponent bytes", feed_text("1.0.0", zeros, "1e3"), "decode"},
        feed_case{"string bytes", feed_text("1.0.0", zeros, "\"1\""), "decode"},
        feed_case{"duplicate key", feed_text("1.0.0", zeros, "1", base, R"(,"bytes":2)"), "decode"},
        feed_case{
            "missing sha256",
            R"({"version":"1.0.0","architecture":"x86_64","filename":"f","url":"u","bytes":1})",
            "decode"},
        feed_case{"trailing text", feed_text("1.0.0", zeros, "1") + " x", "decode"},
        feed_case{"not json", "<html>", "decode"}),
    [](const auto& info) { return test_names::from_text(info.index, info.param.name); });

// ---- versions -----------------------------------------------------------------

TEST(ArchVersions, PartsAsTheFeedReadsThem) {
    using v = std::vector<std::uint64_t>;
    // Dots split the text and a part that is not a plain number reads as 0: "72-rc" gives 0, an
    // empty text gives one 0, a trailing dot a trailing 0, and a number too big for 64 bits gives
    // 0, though "+3" still reads as 3.
    EXPECT_EQ(arch_update::version_parts("0.1.72-rc.1"), (v{0, 1, 0, 1}));
    EXPECT_EQ(arch_update::version_parts(""), (v{0}));
    EXPECT_EQ(arch_update::version_parts("1.2."), (v{1, 2, 0}));
    EXPECT_EQ(arch_update::version_parts("+3.x.18446744073709551616"), (v{3, 0, 0}));
}

// Parts compare as numbers, so 0.1.9 is older than 0.1.72, and a "-" or "+" suffix on the running
// version is dropped before comparing.
TEST(ArchVersions, NewerByPartsWithTheRunningSuffixDropped) {
    struct row {
        const char* feed;
        const char* running;
        bool newer;
    };
    for (const auto& r : std::vector<row>{{"0.1.73", "0.1.72", true},
                                          {"0.1.72", "0.1.72", false},
                                          {"0.1.9", "0.1.72", false},
                                          {"1.0.0", "0.1.72", true},
                                          // Read whole, 0.1.72-rc.1 would be 0.1.0.1,
                                          // below every 0.1.x feed.
                                          {"0.1.5", "0.1.72-rc.1", false},
                                          {"0.1.72", "0.1.72+build.9", false},
                                          {"0.1.73", "0.1.72-rc.1", true}}) {
        EXPECT_EQ(arch_update::is_newer(r.feed, r.running), r.newer)
            << r.feed << " vs " << r.running;
    }
}

// ---- the download folder ------------------------------------------------------

TEST(ArchDownloadFolder, ReadsTheUserDirectoriesFile) {
    // The same file is rewritten three times: $HOME is replaced by the given home and escaped
    // quotes are unescaped, an absolute path is taken as written, and a file without
    // XDG_DOWNLOAD_DIR gives no folder.
    temp_dir config;
    write_file(config.path / "user-dirs.dirs",
               "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Get "
               "\\\"it\\\"\"\n");
    EXPECT_EQ(arch_update::download_folder(config.path.string(), "/home/op"),
              fs::path("/home/op/Get \"it\""));
    write_file(config.path / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n");
    EXPECT_EQ(arch_update::download_folder(config.path.string(), "/home/op"), fs::path("/srv/dl"));
    write_file(config.path / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
    EXPECT_EQ(arch_update::download_folder(config.path.string(), "/home/op"), std::nullopt);
    EXPECT_EQ(arch_update::download_folder(config.path.string(), ""), std::nullopt);
    // A configuration folder that does not exist gives no folder rather than an error.
    EXPECT_EQ(arch_update::download_folder((config.path / "none").string(), "/home/op"),
              std::nullopt);
}

// Valid UTF-8 passes unchanged; each byte that breaks it becomes its own replacement sequence, so
// the two bytes of the last case give two.
TEST(ArchPathText, ReplacesBytesThatAreNotUtf8) {
    EXPECT_EQ(arch_update::path_text("/tmp/ok/é"), "/tmp/ok/é");
    EXPECT_EQ(arch_update::path_text(std::string("/tmp/\xff/a")), "/tmp/\xEF\xBF\xBD/a");
    EXPECT_EQ(arch_update::path_text(std::string("/\xC0\xAF")), "/\xEF\xBF\xBD\xEF\xBF\xBD");
}

// ---- the package download -----------------------------------------------------

const std::string package = std::string(200'000, 'q') + "end";

// Serves the feed for `version` and the package route with `route`.
struct release_server {
    // Read each time the feed is served, so a test may change these before a download.
    std::string version = "0.1.73";
    std::string sha = sha256_hex(package);
    std::function<void(int)> route;
    // The feed's URL points back at this server's own origin, so the package request also arrives
    // here and goes to `route`, which must be set before any download.
    test_server::loopback_server server{[this](int fd, const std::string& path) {
        if (path == "/latest-arch.json") {
            std::string text =
                feed_text(version, sha, std::to_string(package.size()), server_origin());
            test_server::send_all(fd,
                                  test_server::head(200, text.size(), "application/json") + text);
        } else {
            route(fd);
        }
    }};
    std::string server_origin() const { return server.origin(); }
};

// std::get throws if make_client returned an error instead of a client, which fails the test.
arch_update::client quick_client(const std::string& origin) {
    auto made = arch_update::make_client(origin);
    auto c = std::get<arch_update::client>(made);
    // Short enough for a stalled answer to fail within the test's time.
    c.timeout = std::chrono::milliseconds(1500);
    return c;
}

struct route_case {
    const char* name;
    std::function<void(int)> route;
    // Empty when the download must succeed; otherwise the start of the expected error message.
    std::string text;
};

// Reads until the client closes or fails, keeping the connection open so only the client's own
// stall rule can end the transfer.
void wait_for_close(int fd) {
    char b;
    while (::recv(fd, &b, 1, 0) > 0) {
    }
}

class PackageRoute : public ::testing::TestWithParam<route_case> {};

// Each case downloads into "dl", which does not exist beforehand; the final loop's
// directory_iterator throws if the folder was never made.
TEST_P(PackageRoute, AnswersTheTextAndLeavesNoPartialFile) {
    const auto& c = GetParam();
    temp_dir downloads;
    release_server srv;
    srv.route = c.route;
    auto result = arch_update::download_release(quick_client(srv.server_origin()), "0.1.73",
                                                downloads.path / "dl");
    std::string file = "quorvane-0.1.73-1-x86_64.pkg.tar.zst";
    if (c.text.empty()) {
        ASSERT_TRUE(std::holds_alternative<fs::path>(result)) << std::get<std::string>(result);
        EXPECT_EQ(std::get<fs::path>(result), downloads.path / "dl" / file);
    } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        // Only a prefix is compared, since some messages carry a detail after it, as "not found"
        // does after the colon.
        EXPECT_EQ(std::get<std::string>(result).substr(0, c.text.size()), c.text);
        EXPECT_FALSE(fs::exists(downloads.path / "dl" / file));
    }
    // Catches a leftover partial file: on failure the folder must be empty, and on success hold
    // only the package.
    for (const auto& entry : fs::directory_iterator(downloads.path / "dl")) {
        EXPECT_EQ(entry.path().filename(), file) << "left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PackageRoute,
    ::testing::Values(
        route_case{"exact",
                   [](int fd) {
                       // The package is 200,003 bytes: 200,000 'q' and "end".
                       test_server::send_all(fd, test_server::head(200, package.size()) + package);
                   },
                   ""},
        route_case{"one byte short",
                   [](int fd) {
                       std::string body = package.substr(1);
                       test_server::send_all(fd, test_server::head(200, body.size()) + body);
                   },
                   "Downloaded package size does not match the release feed"},
        route_case{"one byte long",
                   [](int fd) {
                       std::string body = package + "x";
                       test_server::send_all(fd, test_server::head(200, body.size()) + body);
                   },
                   "Downloaded package size does not match the release feed"},
        route_case{"long body without a length",
                   [](int fd) {
                       // With no Content-Length the body runs until the server closes, here over a
                       // mebibyte more than the feed's size.
                       test_server::send_all(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" +
                                                     package + std::string(1 << 20, 'x'));
                   },
                   "Downloaded package size does not match the release feed"},
        route_case{"other bytes",
                   [](int fd) {
                       // Same length as the feed's size, so only the digest can catch the change.
                       std::string body = package;
                       body[1000] = 'Q';
                       test_server::send_all(fd, test_server::head(200, body.size()) + body);
                   },
                   "Downloaded package checksum does not match the release feed"},
        route_case{"not found",
                   [](int fd) { test_server::send_all(fd, test_server::head(404, 0)); },
                   "Could not download the Arch package: "},
        route_case{"stall",
                   [](int fd) {
                       // Sends 1,000 of the 200,003 bytes under a full Content-Length and then
                       // holds the connection open.
                       test_server::send_all(fd, test_server::head(200, package.size()) +
                                                     package.substr(0, 1000));
                       wait_for_close(fd);
                   },
                   "the release server sent less than 1024 bytes a second for 2 seconds"},
        route_case{"trickle",
                   [](int fd) {
                       // Two bytes every 100 ms is twenty bytes a second, under the
                       // 1,024-bytes-a-second rule; the loop sends at most 600 bytes over about 30
                       // seconds, and stops as soon as a send fails.
                       if (!test_server::send_all(fd, test_server::head(200, package.size()))) {
                           return;
                       }
                       // Twenty bytes a second: every wait is short, the
                       // whole would take hours.
                       for (std::size_t at = 0; at < 600; at += 2) {
                           if (!test_server::send_all(fd, package.substr(at, 2))) {
                               return;
                           }
                           std::this_thread::sleep_for(std::chrono::milliseconds(100));
                       }
                   },
                   "the release server sent less than 1024 bytes a second for 2 seconds"},
        route_case{"disconnect",
                   [](int fd) {
                       // The same 1,000 bytes as the stall, but the handler returns instead of
                       // waiting.
                       test_server::send_all(fd, test_server::head(200, package.size()) +
                                                     package.substr(0, 1000));
                   },
                   "transfer closed"}),
    [](const auto& info) { return test_names::from_text(info.index, info.param.name); });

// A second download of identical bytes returns the same path without fetching the package; any
// other file of that name, an empty one, one a byte short, one of equal size with other bytes, or
// a directory, is refused and left untouched.
TEST(PackageDownload, ReusesAnIdenticalFileAndRefusesAnotherOne) {
    temp_dir downloads;
    release_server srv;
    srv.route = [](int fd) {
        test_server::send_all(fd, test_server::head(200, package.size()) + package);
    };
    auto c = quick_client(srv.server_origin());
    auto first = arch_update::download_release(c, "0.1.73", downloads.path);
    ASSERT_TRUE(std::holds_alternative<fs::path>(first));
    // Counts every request the server answered, feed and package alike.
    int before = srv.server.requests();
    auto second = arch_update::download_release(c, "0.1.73", downloads.path);
    ASSERT_TRUE(std::holds_alternative<fs::path>(second));
    // Only the feed was read again.
    EXPECT_EQ(srv.server.requests(), before + 1);

    auto path = std::get<fs::path>(first);
    for (const std::string& other :
         {std::string(), package.substr(1), std::string(package.size(), 'z')}) {
        write_file(path, other);
        auto again = arch_update::download_release(c, "0.1.73", downloads.path);
        ASSERT_TRUE(std::holds_alternative<std::string>(again));
        EXPECT_EQ(std::get<std::string>(again),
                  "A different file with this package name already exists in Downloads");
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), other) << "touched";
    }
    // Replaces the file with a directory of the same name, which must also be refused.
    fs::remove(path);
    fs::create_directory(path);
    auto dir = arch_update::download_release(c, "0.1.73", downloads.path);
    EXPECT_EQ(std::get<std::string>(dir),
              "A different file with this package name already exists in Downloads");
}

// The feed offers 0.1.73 while the caller asks for 0.1.72, so the download stops on the version,
// and the missing folder "x" shows this happens before the folder is made.
TEST(PackageDownload, RefusesAMovedFeedAndAMissingFolder) {
    temp_dir downloads;
    release_server srv;
    srv.route = [](int fd) { test_server::send_all(fd, test_server::head(404, 0)); };
    auto c = quick_client(srv.server_origin());
    auto moved = arch_update::download_release(c, "0.1.72", downloads.path / "x");
    EXPECT_EQ(std::get<std::string>(moved), "The available version changed. Check again.");
    EXPECT_FALSE(fs::exists(downloads.path / "x"));
    auto none = arch_update::download_release(c, "0.1.73", std::nullopt);
    EXPECT_EQ(std::get<std::string>(none), "Downloads directory is unavailable");
}

TEST(PackageDownload, ALeftoverPartialFileFailsOnceAndIsCleanedUp) {
    temp_dir downloads;
    release_server srv;
    srv.route = [](int fd) {
        test_server::send_all(fd, test_server::head(200, package.size()) + package);
    };
    auto c = quick_client(srv.server_origin());
    // The partial file's name is the package name, this process's id and ".part", so a leftover
    // from this process collides with the name the download would use.
    fs::path partial = downloads.path / ("quorvane-0.1.73-1-x86_64.pkg.tar.zst." +
                                         std::to_string(getpid()) + ".part");
    write_file(partial, "old");
    auto first = arch_update::download_release(c, "0.1.73", downloads.path);
    // The collision fails with the EEXIST text and the leftover is removed, so the next attempt
    // succeeds.
    EXPECT_EQ(std::get<std::string>(first), std::strerror(EEXIST));
    EXPECT_FALSE(fs::exists(partial));
    auto second = arch_update::download_release(c, "0.1.73", downloads.path);
    EXPECT_TRUE(std::holds_alternative<fs::path>(second));
}

TEST(PackageFeed, FailsWithThePrefixOrTheRuleText) {
    std::string answer;
    int status = 200;
    // The handler captures `status` and `answer` by reference, so each fetch gets whatever the
    // test set just before it.
    test_server::loopback_server srv([&](int fd, const std::string&) {
        test_server::send_all(fd, test_server::head(status, answer.size(), "application/json") +
                                      answer);
    });
    auto c = quick_client(srv.origin());
    status = 404;
    auto missing = arch_update::fetch_release(c);
    // A failed request and an undecodable feed both fail with the "Could not read" prefix, while a
    // feed that decodes but breaks a rule fails with the fixed "Invalid Arch update feed" text.
    EXPECT_EQ(std::get<std::string>(missing).rfind("Could not read the Arch update feed: ", 0), 0u);
    status = 200;
    answer = feed_text("0.1.73", zeros, "-1", srv.origin());
    EXPECT_EQ(std::get<std::string>(arch_update::fetch_release(c)).rfind("Could not read", 0), 0u);
    answer = feed_text("0.1.73", zeros, "1", "https://elsewhere.example");
    EXPECT_EQ(std::get<std::string>(arch_update::fetch_release(c)), "Invalid Arch update feed");
    answer = feed_text("0.1.9", zeros, "1", srv.origin());
    // A valid but older feed gives an empty optional rather than an error.
    auto older = arch_update::find_newer_release(c, "0.1.72");
    EXPECT_FALSE(std::get<std::optional<ArchRelease>>(older).has_value());
    answer = feed_text("0.1.73", upper_sha, "1", srv.origin());
    auto newer = arch_update::find_newer_release(c, "0.1.72");
    ASSERT_TRUE(std::get<std::optional<ArchRelease>>(newer).has_value());
    // The record travels as decoded, the digest's case included.
    EXPECT_EQ(
        arch_update::to_json(*std::get<std::optional<ArchRelease>>(newer)).dump(),
        R"({"version":"0.1.73","architecture":"x86_64","filename":"quorvane-0.1.73-1-x86_64.pkg.tar.zst","url":")" +
            srv.origin() +
            R"(/releases/quorvane-v0.1.73/arch/quorvane-0.1.73-1-x86_64.pkg.tar.zst","sha256":")" +
            upper_sha + R"(","bytes":1})");
}

} // namespace
