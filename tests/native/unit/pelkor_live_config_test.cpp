/*
 * Tests how the live configuration is located and read: a JSON file holding one object with a
 * single "token" key whose value is 64 hex digits. Each test makes a fresh temporary folder and
 * writes or links the file there. It then checks the outcome (token, failure or none) and the
 * value that read_config_file or read_config returns. Content cases run through one parameterised
 * table, file-type cases check that only a regular file is opened, whether named directly or
 * through a link, and folder cases set XDG_CONFIG_HOME and HOME under guards that restore them
 * afterwards.
 */
#include "case_names.hpp"
#include "pelkor_live/config.hpp"
#include "pelkor_live/texts.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using pelkor_live::config_result;
using kind = config_result::kind;

// Both tokens are 64 characters long; the mixed one checks that letter case is kept as written
// rather than folded.
const std::string token_lower(64, 'a');
const std::string token_mixed = "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdefABCD";

// Owns a uniquely named folder under the system temp directory for one test and deletes it, with
// everything in it, when the object goes out of scope.
class temp_folder {
  public:
    temp_folder() {
        std::string pattern = (fs::temp_directory_path() / "pelkor-live-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer;
        // the returned pointer is that same buffer holding the created name.
        m_path = ::mkdtemp(pattern.data());
    }
    ~temp_folder() { fs::remove_all(m_path); }
    // Only names the config file inside the folder; nothing exists at that path until a test
    // writes or creates it.
    fs::path file() const { return m_path / "pelkor-live.json"; }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

// Binary mode keeps the bytes exact, so the size cases count precisely; the temporary stream is
// flushed and closed at the end of the statement, before any read.
void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// One row of the content table: case name, full file text, expected outcome, and expected value,
// which is the token on success or the shared invalid-configuration text on failure.
struct content_case {
    const char* name;
    std::string text;
    kind expected;
    std::string value;
};

class config_content : public testing::TestWithParam<content_case> {};

TEST_P(config_content, gives_the_token_or_the_failure) {
    temp_folder dir;
    write(dir.file(), GetParam().text);
    config_result r = pelkor_live::read_config_file(dir.file().string());
    EXPECT_EQ(r.outcome, GetParam().expected);
    EXPECT_EQ(r.value, GetParam().value);
}

// Builds the smallest valid file text; object(token_lower) is 10 + 64 + 2 = 76 characters.
std::string object(const std::string& token) {
    return R"({"token":")" + token + R"("})";
}

// Pads a valid object with trailing spaces to exactly size bytes; size must be at least the
// object's length, or the unsigned subtraction wraps. padded(1024) appends 1024 - 76 = 948 spaces.
std::string padded(std::size_t size) {
    std::string text = object(token_lower);
    return text + std::string(size - text.size(), ' ');
}

// Every malformed content yields this same text, so each failing row compares against one value.
const std::string invalid(pelkor_live::invalid_configuration);

// The rows set the limits: surrounding white space is allowed, 1024 bytes is the largest accepted
// file, and the token must be exactly 64 characters of 0-9, a-f or A-F. The single object must
// hold that one key once and nothing else, with nothing after it.
INSTANTIATE_TEST_SUITE_P(
    table, config_content,
    testing::Values(
        content_case{"lower_case", object(token_lower), kind::token, token_lower},
        content_case{"mixed_case_kept", object(token_mixed), kind::token, token_mixed},
        content_case{"white_space_around", "\n  " + object(token_lower) + " \t\n", kind::token,
                     token_lower},
        content_case{"exactly_1024_bytes", padded(1024), kind::token, token_lower},
        content_case{"1025_bytes", padded(1025), kind::failure, invalid},
        content_case{"63_digits", object(std::string(63, 'a')), kind::failure, invalid},
        content_case{"65_digits", object(std::string(65, 'a')), kind::failure, invalid},
        content_case{"letter_beyond_f", object(std::string(63, 'a') + "g"), kind::failure, invalid},
        content_case{"extra_key", R"({"token":")" + token_lower + R"(","robot":"TSD-9651"})",
                     kind::failure, invalid},
        content_case{"repeated_token",
                     R"({"token":")" + token_lower + R"(","token":")" + token_mixed + R"("})",
                     kind::failure, invalid},
        content_case{"missing_token", "{}", kind::failure, invalid},
        content_case{"token_not_text", R"({"token":12})", kind::failure, invalid},
        content_case{"text_after_object", object(token_lower) + " x", kind::failure, invalid},
        content_case{"two_objects", object(token_lower) + object(token_lower), kind::failure,
                     invalid},
        content_case{"array", "[" + object(token_lower) + "]", kind::failure, invalid},
        content_case{"empty_file", "", kind::failure, invalid}),
    [](const auto& info) { return test_names::from_text(info.index, info.param.name); });

// An absent file is not an error: its outcome is none, distinct from failure, and no value is
// checked.
TEST(config_file, missing_file_is_no_configuration) {
    temp_folder dir;
    config_result r = pelkor_live::read_config_file(dir.file().string());
    EXPECT_EQ(r.outcome, kind::none);
}

// Each non-regular target must give the unavailable text; the path is removed between steps so the
// next kind of object can be created under the same name.
TEST(config_file, anything_but_a_regular_file_is_unavailable_without_blocking) {
    const std::string unavailable(pelkor_live::configuration_unavailable);
    temp_folder dir;
    fs::create_directory(dir.file());
    EXPECT_EQ(pelkor_live::read_config_file(dir.file().string()).value, unavailable);
    fs::remove(dir.file());

    // A FIFO with no writer would hang a blocking open for ever.
    ASSERT_EQ(::mkfifo(dir.file().c_str(), 0600), 0);
    // The five-second bound turns a hang on the FIFO into a test failure instead of a stuck run.
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(pelkor_live::read_config_file(dir.file().string()).value, unavailable);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    fs::remove(dir.file());

    // A link to a device that never ends.
    fs::create_symlink("/dev/zero", dir.file());
    // Together with the next test this shows that links are followed and the target's type
    // decides: a link to a character device is refused.
    EXPECT_EQ(pelkor_live::read_config_file(dir.file().string()).value, unavailable);
}

// A symlink whose target is a regular file is read like the file itself.
TEST(config_file, a_link_to_a_regular_file_is_read) {
    temp_folder dir;
    write(dir.path() / "elsewhere.json", object(token_lower));
    fs::create_symlink(dir.path() / "elsewhere.json", dir.file());
    EXPECT_EQ(pelkor_live::read_config_file(dir.file().string()).value, token_lower);
}

// Saves a variable's value at construction and on destruction restores it, or unsets it if it was
// absent, so a test can change the process environment without affecting later tests.
class environment_guard {
  public:
    explicit environment_guard(const char* name) : m_name(name) {
        if (const char* v = std::getenv(name)) {
            // Copied into a string because the pointer getenv returns may not stay valid once
            // setenv is called later.
            m_value = v;
        }
    }
    ~environment_guard() {
        if (m_value) {
            ::setenv(m_name, m_value->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

  private:
    // Kept as a raw pointer; callers pass string literals, which outlive the guard.
    const char* m_name;
    std::optional<std::string> m_value;
};

// An absolute XDG_CONFIG_HOME is used as the base folder; otherwise the base falls back to HOME
// followed by .config, and the identifier is appended as the last folder.
TEST(config_folder, is_the_user_configuration_folder_with_the_identifier) {
    environment_guard xdg("XDG_CONFIG_HOME");
    environment_guard home("HOME");
    ::setenv("HOME", "/home/operator", 1);
    ::setenv("XDG_CONFIG_HOME", "/srv/config", 1);
    EXPECT_EQ(pelkor_live::config_folder("org.tormvale.wendrell"),
              "/srv/config/org.tormvale.wendrell");
    // A relative folder is no valid XDG_CONFIG_HOME; nor is an empty one.
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(pelkor_live::config_folder("org.tormvale.wendrell"),
              "/home/operator/.config/org.tormvale.wendrell");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(pelkor_live::config_folder("org.tormvale.wendrell"),
              "/home/operator/.config/org.tormvale.wendrell");
}

// read_config looks for pelkor-live.json inside config_folder of the identifier; before that
// folder exists the outcome is none rather than failure.
TEST(config_folder, reading_finds_the_file_there) {
    environment_guard xdg("XDG_CONFIG_HOME");
    // Declared after the guard, so the folder is removed before the variable is restored.
    temp_folder dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    EXPECT_EQ(pelkor_live::read_config("org.example.app").outcome, kind::none);
    fs::create_directory(dir.path() / "org.example.app");
    write(dir.path() / "org.example.app" / "pelkor-live.json", object(token_mixed));
    EXPECT_EQ(pelkor_live::read_config("org.example.app").value, token_mixed);
}

} // namespace
