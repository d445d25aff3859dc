#pragma once
// The script the page host runs at document start in the application's own pages. It gives the
// page its road to the shell:
//   window.__QUORVANE_INTERNALS__.invoke(name, args = {}, options) -> Promise: resolves with the
//       JSON value, rejects with a plain string (never an Error object). An ArrayBuffer or typed
//       array as `args` travels as a byte payload.
//   window.__QUORVANE_SHELL__ === true: the marker that the page runs inside the shell.
// Callbacks are kept by the page; the shell delivers a value with window.__QUORVANE_CALLBACK__(id, value).

#include <string_view>

namespace quorvane::shell {

extern const std::string_view page_script;

}  // namespace quorvane::shell
