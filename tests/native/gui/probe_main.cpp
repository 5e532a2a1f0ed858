// The program as the real-window tests run it: the same start-up, plus the
// test probe when QUORVANE_TEST_PROBE names a socket path.

#include "lib/run.hpp"
#include "shell/test_probe.hpp"

#include <cstdlib>

int main(int argc, char** argv) {
    return app_lib::run(std::vector<std::string>(argv, argv + argc), [](shell::app& app) {
        if (const char* path = std::getenv("QUORVANE_TEST_PROBE"); path && *path) {
            shell::enable_test_probe(app, path);
        }
    });
}
