#include "app_config.hpp"

#include <pthread.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace quorvane {

namespace {

std::optional<std::uint64_t> parse_version_part(std::string_view part) {
    if (part.empty() || (part.size() > 1 && part.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    return value;
}

struct ContextJob {
    AssetTable assets;
    std::expected<AppContext, std::string> result = std::unexpected(std::string());
};

void* build_context(void* job) {
    auto* context_job = static_cast<ContextJob*>(job);
    context_job->result = generated_context(context_job->assets);
    return nullptr;
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    std::string_view rest = text;
    for (std::size_t i = 0; i < 3; ++i) {
        std::size_t dot = i < 2 ? rest.find('.') : rest.size();
        if (dot == std::string_view::npos) return std::unexpected("invalid version " + std::string(text));
        auto value = parse_version_part(rest.substr(0, dot));
        if (!value) return std::unexpected("invalid version " + std::string(text));
        *parts[i] = *value;
        rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
    }
    return version;
}

std::expected<AppContext, std::string> generated_context(AssetTable assets) {
    auto version = parse_semantic_version(product_version);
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
    bool started = pthread_attr_init(&attributes) == 0 &&
                   pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
                   pthread_create(&thread, &attributes, build_context, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::abort();
    }
    pthread_join(thread, nullptr);
    if (!job.result) {
        std::fprintf(stderr, "the generated context failed during creation: %s\n", job.result.error().c_str());
        std::exit(101);
    }
    return std::move(*job.result);
}

}  // namespace quorvane
