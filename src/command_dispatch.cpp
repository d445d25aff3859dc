#include "command_dispatch.hpp"

#include "common/text_pattern.hpp"
#include "common/wipe.hpp"
#include "dispatch_texts.hpp"
#include "json/value_wipe.hpp"

namespace quorvane {

std::string command_not_found_text(std::string_view name) {
    return fill_text(dispatch_texts::command_not_found, {name});
}

std::string command_not_allowed_text(std::string_view name) {
    return fill_text(dispatch_texts::command_not_allowed, {name});
}

namespace {

// The serializer's output into a text that grows with the room it leaves wiped: an answer may hold a secret.
class WipingTextOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit WipingTextOutput(std::string& text) : text_(text) {}
    void write_character(char c) override { append_wiping(text_, &c, 1); }
    void write_characters(const char* s, std::size_t length) override { append_wiping(text_, s, length); }

private:
    std::string& text_;
};

}  // namespace

std::string settlement_json(const CommandResult& result) {
    if (result) {
        std::string text = R"({"ok":)";
        try {
            // The value is written straight after the envelope's opening, as dump() writes it, rather than
            // copied into an envelope first: a cached tree's value is many times its text.
            nlohmann::detail::serializer<JsonValue> serializer(std::make_shared<WipingTextOutput>(text), ' ',
                                                               JsonValue::error_handler_t::strict);
            serializer.dump(*result, false, false, 0);
            append_wiping(text, "}", 1);
            return text;
        } catch (const JsonValue::exception& error) {
            wipe(text);
            return JsonValue::object({{"err", error.what()}}).dump();
        }
    }
    // An error text is shown as it came; bytes that are not UTF-8 are replaced rather than lost.
    return JsonValue::object({{"err", result.error()}}).dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

namespace {

// The page's arguments may hold secrets; they are wiped once the command ran.
void wipe_payload(Payload& payload) {
    if (auto* value = std::get_if<JsonValue>(&payload)) json::wipe_value_texts(*value);
}

}  // namespace

CommandResult run_command(const CommandRow& row, const CommandContext& context, Invocation& invocation) {
    try {
        auto result = row.run(context, invocation);
        wipe_payload(invocation.payload);
        return result;
    } catch (const std::exception& error) {
        wipe_payload(invocation.payload);
        // A fault inside a body must not take the process down or leave the call pending.
        return std::unexpected(fill_text(dispatch_texts::command_failed, {row.name, error.what()}));
    }
}

CommandDispatcher::CommandDispatcher(std::span<const CommandRow> rows, WorkerPool& pool)
    : rows_(rows), pool_(pool), context_(std::make_shared<CommandContext>()) {}

void CommandDispatcher::manage(CommandContext context) {
    context_ = std::make_shared<const CommandContext>(std::move(context));
}

bool CommandDispatcher::invoke_handler(Invocation& invocation) {
    for (const CommandRow& row : rows_) {
        if (row.name != invocation.name) continue;
        if (row.runs == Runs::sync) {
            auto result = run_command(row, *context_, invocation);
            invocation.respond(std::move(result));
            return true;
        }
        // The main thread only matches and moves; the task reads, runs and settles.
        pool_.post([&row, context = context_, moved = std::move(invocation)]() mutable {
            auto result = run_command(row, *context, moved);
            moved.respond(std::move(result));
        });
        return true;
    }
    return false;
}

}  // namespace quorvane
