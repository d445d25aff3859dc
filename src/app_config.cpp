/*
 * Turns the fixed product constants and the caller's asset table into one AppContext.
 * create_context_on_large_stack passes a ContextJob to build_context on a new thread, which calls
 * generated_context and leaves the outcome in the job. Errors travel as text up to
 * create_context_on_large_stack, which ends the process instead of returning them.
 */
#include "app_config.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace quorvane {

namespace {

struct ContextJob {
    AssetTable assets;
    // Holds an empty error until build_context assigns the real outcome, so no default context can
    // pass for a built one.
    std::expected<AppContext, std::string> result = std::unexpected(std::string());
};

void* build_context(void* job) {
    auto* context_job = static_cast<ContextJob*>(job);
    context_job->result = generated_context(context_job->assets);
    return nullptr;
}

}  // namespace

std::expected<SemanticVersion, std::string> read_semantic_version(std::string_view text) {
    auto version = parse_semantic_version(text);
    if (!version) return std::unexpected("invalid version " + std::string(text));
    return *version;
}

std::expected<AppContext, std::string> generated_context(AssetTable assets) {
    auto version = read_semantic_version(product_version);
    if (!version) return std::unexpected(version.error());
    AppContext context;
    context.product_name = std::string(product_name);
    context.version = *version;
    context.version_text = std::string(product_version);
    context.identifier = std::string(app_identifier);
    context.assets = assets;
    return context;
}

AppContext create_context_on_large_stack(AssetTable assets) {
    constexpr std::size_t stack_size = 8 * 1024 * 1024;
    ContextJob job{assets};
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = pthread_attr_init(&attributes) == 0 && pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
                   pthread_create(&thread, &attributes, build_context, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::abort();
    }
    // The job lives in this stack frame, so the thread must have ended before its result is read
    // or the frame is left.
    pthread_join(thread, nullptr);
    if (!job.result) {
        std::fprintf(stderr, "the generated context failed during creation: %s\n", job.result.error().c_str());
        std::exit(101);
    }
    return std::move(*job.result);
}

}  // namespace quorvane
