// The self-updater's pure half: version precedence, the manifest, the
// minisign check with keys made here, the progress throttle, and the
// download and installation against a loopback server and temporary files.

#include "case_names.hpp"
#include "loopback_server.hpp"
#include "plugins/updater/key_source.hpp"
#include "plugins/updater/manifest.hpp"
#include "plugins/updater/minisign.hpp"
#include "plugins/updater/progress.hpp"
#include "plugins/updater/release.hpp"
#include "plugins/updater/semver.hpp"
#include "shell/base64.hpp"
#include "temp_dir.hpp"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using namespace shell::updater;
using shell::download_limits;
using shell::transfer_pace;

namespace {

// ---- keys and signatures made at test time ------------------------------------

struct keypair {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    unsigned char id[8];

    keypair() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
        randombytes_buf(id, sizeof id);
    }

    // The base64 of a minisign public key file.
    std::string public_text() const {
        std::string raw = "Ed";
        raw.append(reinterpret_cast<const char*>(id), 8);
        raw.append(reinterpret_cast<const char*>(pk), 32);
        return shell::base64_encode("untrusted comment: test key\n" + shell::base64_encode(raw) +
                                    "\n");
    }

    // The base64 of a minisign signature file for `data`; the trusted
    // comment binds it to release 0.1.73 unless the test says otherwise.
    std::string
    sign(const std::string& data, bool prehashed = true,
         const std::string& comment = "timestamp:1\tfile:quorvane\tversion:0.1.73") const {
        unsigned char digest[64];
        crypto_generichash(digest, sizeof digest,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           nullptr, 0);
        unsigned char sig[64];
        if (prehashed) {
            crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
        } else {
            crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                                 data.size(), sk);
        }
        std::string raw = prehashed ? "ED" : "Ed";
        raw.append(reinterpret_cast<const char*>(id), 8);
        raw.append(reinterpret_cast<const char*>(sig), 64);
        std::string global(reinterpret_cast<const char*>(sig), 64);
        global += comment;
        unsigned char gsig[64];
        crypto_sign_detached(gsig, nullptr, reinterpret_cast<const unsigned char*>(global.data()),
                             global.size(), sk);
        std::string file =
            "untrusted comment: signature\n" + shell::base64_encode(raw) +
            "\ntrusted comment: " + comment + "\n" +
            shell::base64_encode(std::string(reinterpret_cast<const char*>(gsig), 64)) + "\n";
        return shell::base64_encode(file);
    }
};

std::array<unsigned char, 64> digest_of(const std::string& data) {
    prehash h;
    h.update(data.data(), data.size());
    return h.finish();
}

std::optional<std::string> check(const keypair& signer, const keypair& trusted,
                                 const std::string& signed_data, const std::string& data,
                                 bool prehashed = true) {
    auto key = parse_public_key(trusted.public_text());
    auto sig = parse_signature(signer.sign(signed_data, prehashed));
    if (!key || !sig) {
        return "unreadable";
    }
    return verify(*key, *sig, digest_of(data), data);
}

TEST(Minisign, AcceptsBothFormsFromTheTrustedKey) {
    keypair k;
    EXPECT_EQ(check(k, k, "release bytes", "release bytes", true), std::nullopt);
    EXPECT_EQ(check(k, k, "release bytes", "release bytes", false), std::nullopt);
}

TEST(Minisign, RefusesAFlippedBitAnotherKeyAndAnAlteredComment) {
    keypair k;
    std::string data = "release bytes";
    std::string flipped = data;
    flipped[3] ^= 1;
    EXPECT_NE(check(k, k, data, flipped, true), std::nullopt);
    EXPECT_NE(check(k, k, data, flipped, false), std::nullopt);

    keypair other;
    EXPECT_EQ(check(other, k, data, data), "the release was signed with another key");
    // Same key id, other secret: the signature itself fails.
    std::memcpy(other.id, k.id, 8);
    EXPECT_EQ(check(other, k, data, data), "the release's signature does not match its contents");

    auto sig = parse_signature(k.sign(data));
    ASSERT_TRUE(sig);
    sig->trusted_comment += "x";
    EXPECT_EQ(verify(*parse_public_key(k.public_text()), *sig, digest_of(data), data),
              "the release's trusted comment does not match its signature");
}

TEST(Minisign, ReadsOnlyWellFormedKeysAndSignatures) {
    keypair k;
    EXPECT_FALSE(parse_public_key(""));
    EXPECT_FALSE(parse_public_key("not base64"));
    EXPECT_FALSE(parse_signature(""));
    EXPECT_FALSE(parse_signature(shell::base64_encode("untrusted comment: x\nAAAA\n")));
    // The key line alone and the file's text both read.
    auto file = *shell::base64_decode(k.public_text());
    EXPECT_TRUE(parse_public_key(file.substr(file.find('\n') + 1, 56)));
    EXPECT_TRUE(parse_signature(*shell::base64_decode(k.sign("x"))));
}

// ---- versions -----------------------------------------------------------------

TEST(Semver, PrecedenceTable) {
    struct row {
        const char* a;
        const char* b;
        int order;
    };
    for (const auto& r : std::vector<row>{{"0.1.73", "0.1.72", 1},
                                          {"0.1.72", "0.1.72", 0},
                                          {"0.1.9", "0.1.72", -1},
                                          {"1.0.0", "0.99.99", 1},
                                          {"1.0.0-rc.1", "1.0.0", -1},
                                          {"1.0.0-alpha", "1.0.0-alpha.1", -1},
                                          {"1.0.0-alpha.beta", "1.0.0-alpha.1", 1},
                                          {"1.0.0-beta.11", "1.0.0-beta.2", 1},
                                          {"1.0.0+build.1", "1.0.0+build.2", 0}}) {
        auto a = parse_semver(r.a);
        auto b = parse_semver(r.b);
        ASSERT_TRUE(a && b) << r.a << " " << r.b;
        int c = compare_semver(*a, *b);
        EXPECT_EQ((c > 0) - (c < 0), r.order) << r.a << " vs " << r.b;
    }
    for (const char* bad :
         {"", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.x", " 1.0.0"}) {
        EXPECT_FALSE(parse_semver(bad)) << bad;
    }
}

// ---- the manifest -------------------------------------------------------------

struct manifest_case {
    const char* name;
    std::string text;
    // The offered version, "" for no offer, or "!" and a piece of the failure.
    std::string expect;
};

class Manifest : public ::testing::TestWithParam<manifest_case> {};

TEST_P(Manifest, ReadsAgainstTheRunningVersion) {
    const auto& c = GetParam();
    auto result = read_manifest(c.text, "0.1.72");
    if (!c.expect.empty() && c.expect.front() == '!') {
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        EXPECT_NE(std::get<std::string>(result).find(c.expect.substr(1)), std::string::npos)
            << std::get<std::string>(result);
        return;
    }
    ASSERT_TRUE(std::holds_alternative<std::optional<release_offer>>(result))
        << std::get<std::string>(result);
    const auto& offer = std::get<std::optional<release_offer>>(result);
    EXPECT_EQ(offer ? offer->version : "", c.expect);
}

std::string platforms(const std::string& version, const std::string& extra = "") {
    return R"({"version":")" + version +
           R"(","notes":"<b>n</b>","pub_date":"2026-12-13T10:00:00Z","platforms":{")" +
           std::string(platform_target()) + R"(":{"url":"http://h/q","signature":"s"}})" + extra +
           "}";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Manifest,
    ::testing::Values(
        manifest_case{"newer", platforms("0.1.73"), "0.1.73"},
        manifest_case{"same", platforms("0.1.72"), ""},
        manifest_case{"older", platforms("0.1.9"), ""},
        manifest_case{"pre-release of the running", platforms("0.1.72-rc.1"), ""},
        manifest_case{"leading v", platforms("v0.2.0"), "0.2.0"},
        manifest_case{"top-level url", R"({"version":"1.0.0","url":"http://h/q","signature":"s"})",
                      "1.0.0"},
        manifest_case{"no url", R"({"version":"1.0.0","signature":"s"})", "!no download address"},
        manifest_case{"no signature", R"({"version":"1.0.0","url":"u"})", "!no signature"},
        manifest_case{
            "other platform only",
            R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
            "!no entry"},
        manifest_case{"bad date",
                      R"({"version":"1.0.0","pub_date":"13/12/2026","url":"u","signature":"s"})",
                      "!RFC 3339"},
        manifest_case{"bad version", platforms("1.0"), "!no semantic version"},
        manifest_case{"trailing text", platforms("1.0.0") + "x", "!cannot be read"},
        manifest_case{"array", "[]", "!not a JSON object"}),
    [](const auto& info) { return test_names::from_text(info.index, info.param.name); });

TEST(Manifest, DatesInRfc3339Form) {
    for (const char* ok :
         {"2026-12-13T10:00:00Z", "2026-12-13T10:00:00.123+07:00", "2026-01-01t00:00:00-00:30"}) {
        EXPECT_TRUE(is_rfc3339(ok)) << ok;
    }
    for (const char* bad :
         {"2026-12-13", "2026-13-13T10:00:00Z", "2026-12-13T10:00:00", "2026-12-13T10:00:00+7"}) {
        EXPECT_FALSE(is_rfc3339(bad)) << bad;
    }
}

// ---- the trusted key's source -------------------------------------------------

TEST(KeySource, OnlyALoopbackEndpointTakesItsKeyFromTheEnvironment) {
    EXPECT_EQ(trusted_key_text("K", "https://releases.example/latest-linux.json", "E"), "K");
    EXPECT_EQ(trusted_key_text("", "http://127.0.0.1:47815/latest-linux.json", "E"), "E");
    EXPECT_EQ(trusted_key_text("", "http://[::1]:1/x", "E"), "E");
    EXPECT_EQ(trusted_key_text("", "https://releases.example/latest-linux.json", "E"),
              std::nullopt);
    EXPECT_EQ(trusted_key_text("", "http://127.0.0.1@evil.example/x", "E"), std::nullopt);
    EXPECT_EQ(trusted_key_text("", "http://127.0.0.1.evil.example/x", "E"), std::nullopt);
    EXPECT_EQ(trusted_key_text("", "http://127.0.0.1:1/x", nullptr), std::nullopt);
}

// ---- progress -----------------------------------------------------------------

TEST(ProgressThrottle, ReportsAtMostEvery64KiBAnd100ms) {
    using namespace std::chrono_literals;
    auto t0 = progress_throttle::clock::time_point{};
    progress_throttle p(t0);
    EXPECT_EQ(p.add(32 * 1024, t0 + 200ms), std::nullopt); // time but not bytes
    EXPECT_EQ(p.add(32 * 1024, t0 + 210ms), 64u * 1024);   // both
    EXPECT_EQ(p.add(1 << 20, t0 + 250ms), std::nullopt);   // bytes but not time
    EXPECT_EQ(p.add(1, t0 + 310ms), (1u << 20) + 1);
    EXPECT_EQ(p.add(5, t0 + 900ms), std::nullopt);
    EXPECT_EQ(p.flush(t0 + 901ms), 5u);
    EXPECT_EQ(p.flush(t0 + 902ms), std::nullopt);
}

// ---- download and installation ------------------------------------------------

using test_files::temp_dir;

std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        out.append(buf, std::size_t(n));
    }
    return out;
}

struct download_case {
    const char* name;
    bool good_signature;
    bool other_key;
    std::uint64_t cap;
    std::string failure;
};

class Download : public ::testing::TestWithParam<download_case> {};

TEST_P(Download, VerifiesBeforeItResolves) {
    const auto& c = GetParam();
    const std::string body(300'000, 'r');
    test_server::loopback_server srv([&](int fd, const std::string&) {
        test_server::send_all(fd, test_server::head(200, body.size()) + body);
    });
    keypair k;
    keypair other;
    release_offer offer;
    offer.version = "0.1.73";
    offer.url = srv.origin() + "/quorvane";
    std::string signed_body = c.good_signature ? body : body + "x";
    offer.signature = (c.other_key ? other : k).sign(signed_body);
    temp_dir tmp;
    std::uint64_t started = 0;
    std::uint64_t progressed = 0;
    bool finished = false;
    download_events ev;
    ev.started = [&](std::optional<std::uint64_t> total) { started = total.value_or(0); };
    ev.progress = [&](std::uint64_t n) { progressed += n; };
    ev.finished = [&] { finished = true; };
    auto result =
        download_release(offer, *parse_public_key(k.public_text()), tmp.path.string(), ev, c.cap);
    // The file has no name, whatever the outcome.
    EXPECT_TRUE(fs::is_empty(tmp.path));
    if (c.failure.empty()) {
        ASSERT_TRUE(std::holds_alternative<private_file>(result)) << std::get<std::string>(result);
        EXPECT_EQ(read_all(std::get<private_file>(result).fd()), body);
        EXPECT_EQ(started, body.size());
        EXPECT_EQ(progressed, body.size());
        EXPECT_TRUE(finished);
    } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        EXPECT_NE(std::get<std::string>(result).find(c.failure), std::string::npos)
            << std::get<std::string>(result);
        EXPECT_FALSE(finished);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Download,
    ::testing::Values(download_case{"good", true, false, max_release_bytes, ""},
                      download_case{"flipped", false, false, max_release_bytes, "signature check"},
                      download_case{"other key", true, true, max_release_bytes, "another key"},
                      download_case{"over the cap", true, false, 100'000, "larger than"}),
    [](const auto& info) { return test_names::from_text(info.index, info.param.name); });

// ---- the version bound to the signature ---------------------------------------

TEST(VersionBinding, TheOfferedVersionMustBeTheSignedOne) {
    keypair k;
    struct row {
        const char* offered;
        std::string comment;
        std::string failure;
    };
    for (const auto& [offered, comment, failure] : {
             row{"0.1.73", "timestamp:1\tfile:quorvane\tversion:0.1.73", ""},
             row{"0.1.73", "version:0.1.73", ""},
             row{"0.1.73", "timestamp:1\tversion:v0.1.73", ""},
             row{"1.0.0-rc.1", "version:1.0.0-rc.1\tfile:quorvane", ""},
             row{"0.1.99", "timestamp:1\tfile:quorvane\tversion:0.1.73",
                 "its signature is for version 0.1.73"},
             row{"0.1.73", "timestamp:1\tfile:quorvane", "names no version"},
             row{"0.1.73", "version:0.1.73\tversion:0.1.73", "names no version"},
             row{"0.1.73", "version:0.1.73x", "for version 0.1.73x"},
             row{"0.1.73", "Version:0.1.73", "names no version"},
             row{"0.1.73", "timestamp:1 version:0.1.73", "names no version"},
         }) {
        release_offer offer;
        offer.version = offered;
        offer.signature = k.sign("bytes", true, comment);
        auto bad = version_binding_failure(offer);
        if (failure.empty()) {
            EXPECT_EQ(bad, std::nullopt) << comment;
        } else {
            ASSERT_TRUE(bad) << comment;
            EXPECT_NE(bad->find(failure), std::string::npos) << *bad;
        }
    }
    release_offer unreadable;
    unreadable.version = "0.1.73";
    unreadable.signature = "not a signature";
    EXPECT_EQ(version_binding_failure(unreadable), "The update's signature is malformed.");
}

// An old build with its genuine signature, offered as a newer version, is
// refused before a byte of it is fetched; so is a signed comment that was
// altered to name the offered version.
TEST(VersionBinding, ADownloadOfAnotherVersionFetchesNothing) {
    test_server::loopback_server srv([](int fd, const std::string&) {
        test_server::send_all(fd, test_server::head(200, 3) + "old");
    });
    keypair k;
    temp_dir tmp;
    release_offer offer;
    offer.version = "0.1.99";
    offer.url = srv.origin() + "/quorvane";
    offer.signature = k.sign("old", true, "timestamp:1\tfile:quorvane\tversion:0.1.60");
    auto key = *parse_public_key(k.public_text());
    auto result = download_release(offer, key, tmp.path.string(), {});
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_NE(std::get<std::string>(result).find("signature is for version 0.1.60"),
              std::string::npos)
        << std::get<std::string>(result);

    // The comment rewritten to name 0.1.99: its global signature fails.
    auto text = *shell::base64_decode(offer.signature);
    auto at = text.find("version:0.1.60");
    text.replace(at, 14, "version:0.1.99");
    offer.signature = shell::base64_encode(text);
    result = download_release(offer, key, tmp.path.string(), {});
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_NE(std::get<std::string>(result).find("trusted comment does not match"),
              std::string::npos)
        << std::get<std::string>(result);
    EXPECT_EQ(srv.requests(), 0);
}

// ---- the pace of a download -----------------------------------------------------

TEST(TransferPace, EndsATrickleAndADownloadPastItsDeadline) {
    using namespace std::chrono_literals;
    using clock = transfer_pace::clock;
    const download_limits limits; // the program's own
    auto t0 = clock::time_point{};
    constexpr std::uint64_t size = 50'000'000;

    // A slow but real link: 2 KiB/s for an hour passes every window.
    transfer_pace slow(limits, t0);
    for (int s = 1; s <= 3600; ++s) {
        ASSERT_EQ(slow.check(std::uint64_t(s) * 2048, size, t0 + std::chrono::seconds(s)),
                  std::nullopt)
            << s;
    }
    // A link that stops for 25 s at a time but catches up passes too.
    transfer_pace bursty(limits, t0);
    EXPECT_EQ(bursty.check(0, size, t0 + 25s), std::nullopt);
    EXPECT_EQ(bursty.check(40'000, size, t0 + 30s), std::nullopt);
    EXPECT_EQ(bursty.check(40'000, size, t0 + 55s), std::nullopt);
    EXPECT_EQ(bursty.check(80'000, size, t0 + 60s), std::nullopt);

    // A small file: its last bytes are all a window can ask for, and they
    // must come.
    transfer_pace small(limits, t0);
    EXPECT_EQ(small.check(500, 600, t0 + 29s), std::nullopt);
    EXPECT_EQ(small.check(600, 600, t0 + 30s), std::nullopt);
    transfer_pace small_stuck(limits, t0);
    EXPECT_TRUE(small_stuck.check(599, 600, t0 + 30s));

    // Two bytes a second: ended when the first window closes.
    transfer_pace trickle(limits, t0);
    EXPECT_EQ(trickle.check(58, size, t0 + 29s), std::nullopt);
    auto ended = trickle.check(60, size, t0 + 30s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, "the release server sent less than 1024 bytes a second for 30 seconds");

    // Just above the window's rate: ended at the deadline that the size
    // gives (2 minutes plus 50 MB at 4 KiB/s), not before.
    transfer_pace creeping(limits, t0);
    const auto deadline = 120s + std::chrono::seconds(size / 4096);
    std::uint64_t got = 0;
    for (auto at = 30s; at <= deadline; at += 30s) {
        got += 31 * 1024;
        ASSERT_EQ(creeping.check(got, size, t0 + at), std::nullopt) << at.count();
    }
    ended = creeping.check(got + 31 * 1024, size, t0 + deadline + 1s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, "the download did not end within " +
                          std::to_string(
                              std::chrono::duration_cast<std::chrono::minutes>(deadline).count()) +
                          " minutes");
}

// A server that sends two bytes a second, as a hostile or broken one may:
// the download ends by its pace, or at once when it is cancelled, and
// leaves nothing behind.
TEST(Download, ATrickleEndsByItsPaceOrByACancel) {
    using namespace std::chrono_literals;
    std::atomic<bool> stop{false};
    test_server::loopback_server srv([&](int fd, const std::string&) {
        if (!test_server::send_all(fd, test_server::head(200, 1'000'000))) {
            return;
        }
        for (int i = 0; i < 600 && !stop; ++i) {
            if (!test_server::send_all(fd, "rr")) {
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
    });
    keypair k;
    auto key = *parse_public_key(k.public_text());
    release_offer offer;
    offer.version = "0.1.73";
    offer.url = srv.origin() + "/quorvane";
    offer.signature = k.sign(std::string(1'000'000, 'r'));
    temp_dir tmp;

    // A window of 2 s at 1 KiB/s: the 20 bytes a second fail it.
    download_limits quick;
    quick.window = 2s;
    auto started = std::chrono::steady_clock::now();
    auto result = download_release(offer, key, tmp.path.string(), {}, max_release_bytes, quick);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), "Could not download the update: the release server "
                                             "sent less than 1024 bytes a second for 2 seconds");
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 30s);

    // The deadline: 2 s plus the size at a rate it cannot reach.
    download_limits short_deadline;
    short_deadline.base = 2s;
    short_deadline.deadline_bytes_per_second = 1'000'000'000;
    result = download_release(offer, key, tmp.path.string(), {}, max_release_bytes, short_deadline);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result),
              "Could not download the update: the download did not end within 2 seconds");

    // A cancel from the page, under the program's own limits.
    std::atomic<bool> cancel{false};
    download_events ev;
    ev.cancelled = [&] { return cancel.load(); };
    std::thread canceller([&] {
        std::this_thread::sleep_for(500ms);
        cancel = true;
    });
    started = std::chrono::steady_clock::now();
    result = download_release(offer, key, tmp.path.string(), ev);
    took = std::chrono::steady_clock::now() - started;
    canceller.join();
    stop = true;
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), "The download was cancelled.");
    EXPECT_LT(took, 20s);
    EXPECT_TRUE(fs::is_empty(tmp.path));
}

int file_with(const fs::path& dir, const std::string& data) {
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
    EXPECT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
    return fd;
}

TEST(Install, ReplacesTheExecutableWithTheSameMode) {
    temp_dir dir;
    fs::path exe = dir.path / "quorvane";
    std::ofstream(exe) << "old program";
    chmod(exe.c_str(), 0751);
    private_file release(file_with(dir.path, "new program"));
    EXPECT_EQ(install_release(release.fd(), exe.string()), std::nullopt);
    std::ifstream in(exe);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new program");
    struct stat st {};
    stat(exe.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    // Nothing but the program is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(Install, AFolderThatCannotBeWrittenGivesASentence) {
    temp_dir dir;
    private_file release(file_with(dir.path, "new program"));
    // /sys refuses new files with "permission denied" even to root, as a
    // folder of the system's package manager refuses its user.
    auto failure = install_release(release.fd(), "/sys/quorvane");
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "The update cannot be installed: this user cannot write to /sys, where the "
                        "program is installed. Update it the way it was installed, for example "
                        "with the system's package manager.");
    EXPECT_EQ(install_release(release.fd(), "relative/quorvane"),
              "The update cannot be installed: the program's own path is unknown.");
}

} // namespace
