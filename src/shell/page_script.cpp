#include "shell/page_script.hpp"

namespace quorvane::shell {

const std::string_view page_script = R"js((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvane;
  if (!handler) return;
  function message(cmd, args) {
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
                                                : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      return JSON.stringify({ cmd: String(cmd), bytes: Array.from(bytes) });
    }
    return JSON.stringify({ cmd: String(cmd), payload: args === undefined ? {} : args });
  }

  function invoke(cmd, args = {}, options) {
    let text;
    try {
      text = message(cmd, args);
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
    return handler.postMessage(text).then(
      (reply) => {
        const settled = JSON.parse(reply);
        if (Object.prototype.hasOwnProperty.call(settled, 'ok')) return settled.ok;
        throw String(settled.err);
      },
      (error) => { throw String(error && error.message ? error.message : error); });
  }

  Object.defineProperty(window, '__QUORVANE_INTERNALS__', {
    value: Object.freeze({ invoke }),
    writable: false, configurable: false, enumerable: false,
  });
  Object.defineProperty(window, '__QUORVANE_SHELL__', {
    value: true, writable: false, configurable: false, enumerable: false,
  });
})();
)js";

}  // namespace quorvane::shell
