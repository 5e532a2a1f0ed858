#include "shell/module_folder.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {
namespace {

struct fd_closer {
    int fd;
    ~fd_closer() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

std::string failure(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

// Creates the folder if it is missing and checks it is a folder of this
// user's own, not a link, that no one else may enter.
std::string private_folder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return failure("cannot create", path, errno);
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return failure("cannot read", path, errno);
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return path + " is not a folder of this user's own";
    }
    if ((st.st_mode & 0777) != 0700 && chmod(path.c_str(), 0700) != 0) {
        return failure("cannot make private", path, errno);
    }
    return "";
}

// The hash of the regular file of this user's own at `path`, or an empty
// text when there is none or it cannot be read.
std::string file_hash(const std::string& path) {
    fd_closer file{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat st {};
    if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        return "";
    }
    std::string content;
    std::array<char, 64 * 1024> block{};
    for (;;) {
        ssize_t n = read(file.fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return "";
        }
        if (n == 0) {
            break;
        }
        content.append(block.data(), std::size_t(n));
    }
    return sha256_hex(content);
}

std::string write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::strerror(errno);
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return "";
}

// Writes the bytes beside `path` under a temporary name and renames them
// over it.
std::string replace_file(const std::string& path, std::string_view bytes) {
    std::string temporary = path + ".XXXXXX";
    fd_closer file{mkostemp(temporary.data(), O_CLOEXEC)};
    if (file.fd < 0) {
        return failure("cannot write beside", path, errno);
    }
    std::string error = write_all(file.fd, bytes);
    if (error.empty() && fchmod(file.fd, 0700) != 0) {
        error = std::strerror(errno);
    }
    if (error.empty() && fsync(file.fd) != 0) {
        error = std::strerror(errno);
    }
    if (error.empty() && rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
    }
    if (!error.empty()) {
        unlink(temporary.c_str());
        return "cannot write " + path + ": " + error;
    }
    return "";
}

bool is_hash_name(std::string_view name) {
    return name.size() == 64 &&
           name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Calls `visit(folder_fd, name)` for each entry of the folder `path` (taken
// relative to `at`), which is opened without following a link.
template <typename Visit> void each_entry(int at, const char* path, Visit visit) {
    int fd = openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    DIR* folder = fdopendir(fd);
    if (folder == nullptr) {
        close(fd);
        return;
    }
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            visit(fd, entry->d_name);
        }
    }
    closedir(folder);
}

// Removes the files in the folder `name` of `root_fd` and then the folder,
// when it is a folder of this user's own that was last used before
// `cutoff`. Links are removed as links, never followed; a folder that holds
// a folder stays.
void remove_unused(int root_fd, const char* name, time_t cutoff) {
    struct stat st {};
    if (fstatat(root_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid() || st.st_mtime >= cutoff) {
        return;
    }
    each_entry(root_fd, name, [](int fd, const char* file) { unlinkat(fd, file, 0); });
    unlinkat(root_fd, name, AT_REMOVEDIR);
}

void remove_unused_siblings(const std::string& root, std::string_view keep, time_t cutoff) {
    each_entry(AT_FDCWD, root.c_str(), [&](int fd, const char* name) {
        if (is_hash_name(name) && name != keep) {
            remove_unused(fd, name, cutoff);
        }
    });
}

} // namespace

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return text;
}

module_folder place_module(std::string_view bytes, const std::string& root,
                           std::string_view file_name, std::chrono::seconds unused_for) {
    if (root.empty() || root.front() != '/') {
        return {"", "no absolute folder to put it in"};
    }
    // Missing parents are made private too; existing ones are left as
    // they are.
    std::filesystem::path parent;
    for (const auto& part : std::filesystem::path(root).parent_path()) {
        parent /= part;
        if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
            return {"", failure("cannot create", parent.string(), errno)};
        }
    }
    std::string hash = sha256_hex(bytes);
    std::string folder = root + "/" + hash;
    for (const std::string& path : {root, folder}) {
        if (std::string error = private_folder(path); !error.empty()) {
            return {"", error};
        }
    }
    std::string file = folder + "/" + std::string(file_name);
    if (file_hash(file) != hash) {
        if (std::string error = replace_file(file, bytes); !error.empty()) {
            return {"", error};
        }
    }
    // Marks the folder as used; a failure only shortens its life.
    utimensat(AT_FDCWD, folder.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    remove_unused_siblings(root, hash, time(nullptr) - time_t(unused_for.count()));
    return {folder, ""};
}

} // namespace shell
