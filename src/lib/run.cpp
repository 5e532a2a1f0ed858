/*
 * Starts the program: a shell builder receives the command dispatcher, the plug-ins and a set-up
 * hook, the generated context is built on a separate large-stack thread, and the built app then
 * runs its event loop on the calling thread. Start-up failures print to standard error and end
 * with status 101.
 */
#include "lib/run.hpp"

#include "generated_context/context.hpp"
#include "lib/commands.hpp"
#include "plugins/deep_link/deep_link.hpp"
#include "plugins/http/http.hpp"
#include "plugins/hub_socket/hub_socket.hpp"
#include "plugins/no_context_menu/no_context_menu.hpp"
#include "plugins/opener/opener.hpp"
#include "plugins/process/process.hpp"
#include "plugins/rtc/plugin.hpp"
#include "plugins/single_instance/single_instance.hpp"
#include "plugins/updater/updater.hpp"
#include "shell/log.hpp"

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <pthread.h>

namespace app_lib {
namespace {

// The start-up exit status, kept apart from the statuses of a normal end.
constexpr int startup_failure = 101;

// The generated context is built by one long routine; a generous stack keeps
// it from ever exhausting the main thread's.
constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

// Shared by run and the builder thread; result is filled on success and failure on an exception,
// and the join orders those writes before they are read.
struct context_job {
    std::optional<shell::context> result;
    std::string failure;
};

// Catches everything, because an exception escaping a thread entry routine calls std::terminate
// and would bypass the start-up status.
void* build_context_thread(void* data) {
    auto* job = static_cast<context_job*>(data);
    try {
        job->result.emplace(generated::build_context());
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown failure";
    }
    return nullptr;
}

// Builds the context on a thread with an 8 MiB stack and waits for it.
// Ends the process with the start-up status when that fails.
shell::context build_context_on_thread() {
    context_job job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, context_stack_size);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, build_context_thread, &job);
    // Destroying the attributes does not affect a thread already created, so this may precede the
    // rc check.
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::cerr << "unable to create thread with 8MiB stack\n";
        std::exit(startup_failure);
    }
    // "ctx-builder" stays within the 16-byte limit Linux places on thread names.
    pthread_setname_np(thread, "ctx-builder");
    // job lives on this stack, so the function must not return before the thread is done writing
    // it.
    pthread_join(thread, nullptr);
    if (!job.result) {
        std::cerr << "quorvane: the generated context panicked during its creation: " << job.failure
                  << "\n";
        std::exit(startup_failure);
    }
    return std::move(*job.result);
}

// Called by the single-instance plug-in for a further launch: that launch's arguments go to the
// deep-link plug-in, then a line naming the product and the launch's working directory goes to
// standard output.
void on_secondary_launch(shell::deep_link_plugin& deep_link, shell::app& app,
                         const std::vector<std::string>& args, const std::string& cwd) {
    shell::log::info("app_lib", "auth: secondary_launch");
    deep_link.handle_args(args);
    std::cout << app.config().product_name << " received a secondary launch from " << cwd << "\n"
              << std::flush;
}

// A failed scheme registration is only reported; start-up goes on without it.
void setup(shell::deep_link_plugin& deep_link) {
    if (auto error = deep_link.register_schemes()) {
        std::cerr << "Could not register deep link handler: " << *error << "\n";
    }
}

} // namespace

int run(const std::vector<std::string>& args, std::function<void(shell::app&)> on_ready) {
    shell::builder builder;
    // Every page command call reaches dispatch_command first; a false return leaves the answer to
    // the shell.
    builder.invoke_handler(dispatch_command);

    // Held by both the single-instance callback and the set-up hook, so one deep-link plug-in
    // serves both and lives as long as either.
    auto deep_link = std::make_shared<shell::deep_link_plugin>();
    auto single_instance = std::make_shared<shell::single_instance_plugin>(
        [deep_link](shell::app& app, const std::vector<std::string>& argv, const std::string& cwd) {
            on_secondary_launch(*deep_link, app, argv, cwd);
        });
    // The process plug-in is given a hook that calls single_instance->release().
    builder.add_plugin(single_instance)
        .add_plugin(deep_link)
        .add_plugin(std::make_shared<shell::no_context_menu_plugin>())
        .add_plugin(std::make_shared<shell::opener_plugin>())
        .add_plugin(std::make_shared<shell::http_plugin>())
        .add_plugin(std::make_shared<hub_socket::hub_socket_plugin>())
        .add_plugin(std::make_shared<rtc::rtc_plugin>())
        .add_plugin(std::make_shared<shell::process_plugin>(
            [single_instance] { single_instance->release(); }))
        .add_plugin(std::make_shared<shell::updater_plugin>());
    // Schemes are registered before on_ready runs, so a test hook sees them in place; an empty
    // on_ready is skipped.
    builder.setup([deep_link, on_ready = std::move(on_ready)](shell::app& app) {
        setup(*deep_link);
        if (on_ready) {
            on_ready(app);
        }
    });

    // Built outside the try: a context failure exits inside build_context_on_thread and never
    // reaches the catch below.
    shell::context ctx = build_context_on_thread();
    try {
        std::unique_ptr<shell::app> app = builder.build(std::move(ctx), args);
        return app->run();
    } catch (const std::exception& e) {
        std::cerr << "quorvane: running the application failed: " << e.what() << "\n";
        // An exception from build or from the run loop also yields 101, the same status as a
        // context failure.
        return startup_failure;
    }
}

} // namespace app_lib
