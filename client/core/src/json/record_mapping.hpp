#pragma once
// Record mapping: each record declares its members once, in a table, and its readers (object and array
// form, from JSON text and from a parsed value) and both writers (compact text in declaration order, a
// parsed value whose members stand in name order) all come from that table.
//
//   template <> struct quorvane::json::Record<Tombstone> {
//       static constexpr std::string_view name = "Tombstone";
//       static constexpr auto members = std::tuple{
//           field<&Tombstone::entity_type>("entity_type"),
//           field<&Tombstone::entity_id>("entity_id"),
//       };
//   };
//
// A member absent from an object or missing from the end of an array follows its Absent rule:
//   required    — refused ("missing field", or "invalid length" in the array form);
//   fallback    — keeps the record's default value (empty text, false, empty list, null) in both forms;
//   object_only — keeps the default when absent from an object, but is required in the array form.
// By default an optional member is object_only and any other member required. A null is never taken
// for a default. `embed<&T::base>()` puts the members of another record in the same object; such a
// record is read in the object form only, its own members first, the embedded ones from the members
// set aside once the object has closed. A record whose table says `static constexpr bool
// refuses_unknown_members = true;` refuses a member it does not name ("unknown field `x`, expected …").

// The parts: the member table (json/record_members.hpp), the exact codec of every type
// (json/exact_codec.hpp), the fast pass in front of it (json/fast_codec.hpp) and the writer
// (json/record_writer.hpp). Users include this header.

#include <expected>
#include <string_view>

#include "json/exact_codec.hpp"
#include "json/fast_codec.hpp"
#include "json/json_error.hpp"
#include "json/record_members.hpp"
#include "json/record_writer.hpp"

namespace quorvane::json {

// Reads one value of type T from text holding exactly one JSON value with optional white space around it.
// Text the fast pass cannot vouch for is read again by the exact reader, which gives every error.
template <class T>
std::expected<T, JsonError> read_text(std::string_view text, ReadOptions options = {}) {
    {
        T out{};
        if (read_text_fast(text, options, out)) return out;
        wipe_texts(out);  // what the fast pass had filled in before it gave up
    }
    return read_text_exact<T>(text, options);
}

}  // namespace quorvane::json

// The walk that wipes a value's texts, which the readers above use for what they refuse.
#include "json/record_wipe.hpp"
