/*
 * Tests shell::place_module, which writes module bytes to root/<sha256 hex of the bytes>/file name
 * and returns that folder or an error text. The cases cover several things. Created folders get
 * mode 0700. An identical file is kept untouched (same inode), while a file that differs or a link
 * there is replaced. Hash-named folders left unused past an age limit are removed. Roots that are
 * links, files, relative, empty or owned by another user are refused. Leftover temporary files
 * must not remain, because every file in the folder is loaded.
 */
#include "shell/module_folder.hpp"
#include "temp_dir.hpp"

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The explicit length 12 keeps the embedded zero bytes, which would otherwise end the literal
// there. The 70000 filler bytes make 70012 bytes in all.
const std::string module_bytes = std::string("\x7f"
                                             "ELF\0\0module",
                                             12) +
                                 std::string(70000, 'm');
constexpr const char* file_name = "libmodule.so";

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Uses lstat so a link reports its own mode, and keeps only the permission and special bits.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(module_folder, hashes_as_sha256) {
    EXPECT_EQ(shell::sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(shell::sha256_hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(module_folder, puts_the_module_in_private_folders_named_by_its_hash) {
    test_files::temp_dir home;
    fs::path root = home.path / "run" / "org.example" / "web-process";
    auto placed = shell::place_module(module_bytes, root, file_name);
    ASSERT_EQ(placed.error, "");
    fs::path folder = root / shell::sha256_hex(module_bytes);
    EXPECT_EQ(placed.folder, folder.string());
    EXPECT_EQ(read(folder / file_name), module_bytes);
    // Every folder the call had to make, up to the home path, must end up 0700, not only the hash
    // folder.
    for (const fs::path& made : {home.path / "run", root.parent_path(), root, folder}) {
        EXPECT_EQ(mode_of(made), 0700u) << made;
    }
    // Nothing but the module: the engine loads every module in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// An unchanged inode shows the matching module was left as it was, not written again.
TEST(module_folder, keeps_a_module_already_in_place_and_replaces_one_that_differs) {
    test_files::temp_dir home;
    fs::path root = home.path / "web-process";
    auto first = shell::place_module(module_bytes, root, file_name);
    ASSERT_EQ(first.error, "");
    fs::path file = fs::path(first.folder) / file_name;
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    auto again = shell::place_module(module_bytes, root, file_name);
    EXPECT_EQ(again.folder, first.folder);
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // Another build's module, or a damaged one, under the same hash.
    for (const std::string& wrong : {module_bytes.substr(0, 4096), std::string(),
                                     module_bytes.substr(0, module_bytes.size() - 1) + "x"}) {
        // Writes a truncated copy, an empty file and a same-length copy with its last byte
        // changed. Each must be replaced with the right bytes, and the count below shows no
        // leftover file from the rewrite.
        write(file, wrong);
        auto mended = shell::place_module(module_bytes, root, file_name);
        ASSERT_EQ(mended.error, "");
        EXPECT_EQ(read(file), module_bytes);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(first.folder), fs::directory_iterator()), 1);
}

TEST(module_folder, replaces_a_link_in_place_of_the_module_without_writing_through_it) {
    test_files::temp_dir home;
    fs::path root = home.path / "web-process";
    fs::path folder = root / shell::sha256_hex(module_bytes);
    fs::create_directories(folder);
    write(home.path / "elsewhere", "someone else's file");
    // The module path is a link to a file outside the folder. The test then checks that the link
    // is replaced by a real file and that the file it pointed to is unchanged.
    fs::create_symlink(home.path / "elsewhere", folder / file_name);
    auto placed = shell::place_module(module_bytes, root, file_name);
    ASSERT_EQ(placed.error, "");
    EXPECT_FALSE(fs::is_symlink(folder / file_name));
    EXPECT_EQ(read(folder / file_name), module_bytes);
    EXPECT_EQ(read(home.path / "elsewhere"), "someone else's file");
    // A folder it finds open to others is closed.
    EXPECT_EQ(mode_of(root), 0700u);
    EXPECT_EQ(mode_of(folder), 0700u);
}

// Sets the folder's modification time to `days` days ago.
void age(const fs::path& path, int days) {
    // Sets both access and modification time to now minus days*86400 seconds. AT_SYMLINK_NOFOLLOW
    // ages a link itself rather than its target.
    struct timespec times[2] = {{time(nullptr) - days * 86400, 0},
                                {time(nullptr) - days * 86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Folders aged 31 days go and those aged 29 stay, so the default limit lies between those ages. It
// applies only to folders named like a hash, and never through a link.
TEST(module_folder, removes_the_modules_of_other_builds_left_unused) {
    test_files::temp_dir home;
    fs::path root = home.path / "web-process";
    const std::string old_hash = shell::sha256_hex("an older build");
    const std::string recent_hash = shell::sha256_hex("a build still in use");
    fs::create_directories(root / old_hash);
    write(root / old_hash / file_name, "old module");
    // The extra file named with a suffix is removed along with its folder, not kept on its own.
    write(root / old_hash / (std::string(file_name) + ".a1b2c3"), "half written");
    fs::create_directories(root / recent_hash);
    write(root / recent_hash / file_name, "recent module");
    // Not a module folder of the program's: kept however old.
    fs::create_directories(root / "notes");
    // A link under a hash name is never followed.
    fs::create_directories(home.path / "elsewhere");
    write(home.path / "elsewhere" / file_name, "someone else's file");
    const std::string linked_hash = shell::sha256_hex("a link");
    fs::create_directory_symlink(home.path / "elsewhere", root / linked_hash);
    for (const std::string& name : {old_hash, std::string("notes"), linked_hash}) {
        age(root / name, 31);
    }
    age(root / recent_hash, 29);

    auto placed = shell::place_module(module_bytes, root, file_name);
    ASSERT_EQ(placed.error, "");
    EXPECT_FALSE(fs::exists(root / old_hash));
    EXPECT_TRUE(fs::exists(root / recent_hash / file_name));
    EXPECT_TRUE(fs::exists(root / "notes"));
    EXPECT_EQ(read(home.path / "elsewhere" / file_name), "someone else's file");

    // A module in use stays: each placing marks its folder as used, so
    // another build's start-up a month on still finds it.
    age(placed.folder, 31);
    ASSERT_EQ(shell::place_module(module_bytes, root, file_name).error, "");
    // Passes a 24-hour limit. The folder was aged 31 days, but the placing just before marked it
    // used, so it survives with its bytes.
    ASSERT_EQ(shell::place_module("another build", root, file_name, std::chrono::hours(24)).error,
              "");
    EXPECT_EQ(read(fs::path(placed.folder) / file_name), module_bytes);
}

TEST(module_folder, refuses_folders_that_are_not_the_users_own) {
    test_files::temp_dir home;
    fs::create_directories(home.path / "target" / shell::sha256_hex(module_bytes));
    struct folder_case {
        const char* name;
        fs::path root;
    };
    fs::path linked_root = home.path / "linked" / "web-process";
    fs::create_directories(linked_root.parent_path());
    fs::create_directory_symlink(home.path / "target", linked_root);

    fs::path linked_hash = home.path / "hash-linked" / "web-process";
    fs::create_directories(linked_hash);
    fs::create_directory_symlink(home.path / "target",
                                 linked_hash / shell::sha256_hex(module_bytes));

    fs::path file_root = home.path / "a-file";
    write(file_root, "");

    // In every case the call returns no folder and a non-empty error. The check after the loop
    // shows that nothing was written through either link into the target folder.
    for (const auto& c : {folder_case{"the folder is a link", linked_root},
                          folder_case{"the hash folder is a link", linked_hash},
                          folder_case{"the folder is a file", file_root},
                          folder_case{"a parent is a file", file_root / "web-process"},
                          folder_case{"a relative folder", fs::path("web-process")},
                          folder_case{"no folder", fs::path()}}) {
        auto placed = shell::place_module(module_bytes, c.root, file_name);
        EXPECT_EQ(placed.folder, "") << c.name;
        EXPECT_NE(placed.error, "") << c.name;
    }
    EXPECT_TRUE(fs::is_empty(home.path / "target" / shell::sha256_hex(module_bytes)));

    if (geteuid() == 0) {
        // Only root can hand a folder to another user.
        fs::path others = home.path / "others" / "web-process";
        fs::create_directories(others);
        // Hands the folder to another uid, so the owner check must refuse it with the error text
        // searched for below.
        ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
        auto placed = shell::place_module(module_bytes, others, file_name);
        EXPECT_EQ(placed.folder, "");
        EXPECT_NE(placed.error.find("not a folder of this user's own"), std::string::npos);
    }
}

} // namespace
