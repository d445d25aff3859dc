#pragma once
// The table of every node call the two test files list: the call as made, the exact request the node
// must receive, the node's reply and the outcome as the caller gets it. The store calls come from
// client_calls_test.cpp, the calls with a time limit of their own from timed_calls_test.cpp; the two
// tests every row must pass (its exact request, one sign-in again after a 401) run once over both.

#include "api/call_frame.hpp"

#include "json/text_writer.hpp"
#include "support/session_support.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::test {

inline std::string outcome(const ApiResult& result) {
    return result ? "value " + json::write_value_text(*result) : result.error().text();
}
inline std::string outcome(const ApiDone& result) { return result ? "done" : result.error().text(); }
template <class T>
std::string outcome(const ApiRecord<T>& result) {
    return result ? "record " + json::write_value_text(json::write_value(*result)) : result.error().text();
}

using Call = std::function<std::string(const ApiSession&)>;

// The call is made (path and body formed) and only then awaited, so its text arguments may be gone.
template <class Make>
Call call(Make make) {
    return [make](const ApiSession& session) { return outcome(run_awaitable(make(session))); };
}

struct CallCase {
    const char* name;
    Call run;
    std::string method;
    std::string target;
    std::optional<std::string> body;  // none: no body and no content type
    NodeReply reply;
    std::string expected;
};

// The node's store calls (client_calls_test.cpp).
std::vector<CallCase> store_calls();
// The calls with a time limit of their own (timed_calls_test.cpp).
std::vector<CallCase> timed_calls();

}  // namespace quorvane::test
