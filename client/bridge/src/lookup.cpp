#include "lookup.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge_texts.hpp"
#include "common/unicode_trim.hpp"
#include "json/record_writer.hpp"
#include "lookup_views.hpp"
#include "page_matching.hpp"

namespace quorvane {
namespace {

// A blank origin is refused before the store is read.
std::optional<HttpAnswer> refused_lookup(const LookupRequest& request) {
    if (!trim_unicode_whitespace(request.origin).empty()) return std::nullopt;
    return bridge_error_response(BridgeError::bad_request(std::string(bridge_texts::origin_required)));
}

// What an answer read, held until it is written and then let go on a worker.
struct ReadFrom {
    std::shared_ptr<const StoreVersion> version;
    std::shared_ptr<const LookupView> view;
};

// Without memory for the hold, they are let go here after all.
void hand_to_worker(HttpAnswer& answer, std::shared_ptr<const StoreVersion> version,
                    std::shared_ptr<const LookupView> view) {
    try {
        answer.made_from = std::make_shared<const ReadFrom>(std::move(version), std::move(view));
    } catch (const std::bad_alloc&) {
    }
}

HttpAnswer lookup_answer(const LookupView& view, std::string_view origin) {
    std::vector<LookupMatch> matches = view.page_matches(origin);
    sort_matches_by_title(matches);
    return json_answer(200, json::write_text(matches));
}

}  // namespace

HttpAnswer bridge_lookup_handler(const BridgeState& state, const LookupRequest& request) {
    if (auto refused = refused_lookup(request)) return std::move(*refused);
    auto view = current_lookup_view(state);
    if (!view) return bridge_error_response(view.error());
    return lookup_answer(**view, request.origin);
}

std::optional<HttpAnswer> bridge_lookup_from_current_view(const BridgeState& state, const LookupRequest& request) {
    if (auto refused = refused_lookup(request)) return refused;
    auto version = unlocked_version(state);
    if (!version) return bridge_error_response(version.error());
    auto view = state.lookup_views->current(*version);
    if (!view) return std::nullopt;
    HttpAnswer answer = lookup_answer(*view, request.origin);
    // A version replaced meanwhile, and its view, may be held by this answer alone, and freeing either takes
    // milliseconds: they are let go on a worker, not on the loop.
    if (!state.store->is_committed(*version)) hand_to_worker(answer, std::move(*version), std::move(view));
    return answer;
}

HttpAnswer bridge_records_handler(const BridgeState& state) {
    auto view = current_lookup_view(state);
    if (!view) return bridge_error_response(view.error());
    // The answer shares the view's text (tens of megabytes for a large vault) rather than copying it.
    HttpAnswer answer = json_answer(200, {});
    answer.shared_body = std::shared_ptr<const std::string>(*view, &(*view)->listing_text());
    return answer;
}

}  // namespace quorvane
