/*
 * Lets a page call the shell with invoke, which posts one JSON text and turns the JSON reply into
 * a resolved value or a string rejection. Each call passes through message() for its text, then a
 * check against the single kept answer, then postMessage. The reply handler may in turn replace
 * that kept answer, which is the only state calls share.
 */
#include "shell/page_script.hpp"

namespace quorvane::shell {

// The kept answer is matched on the call text without its digest, so a repeat compares equal
// whether or not a digest went with the earlier call. The local held is a strong reference: the
// value survives until the reply, so {"held":true} can still be resolved. Only objects are kept,
// since a WeakRef cannot hold a string or number.
const std::string_view page_script = R"js((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvane;
  if (!handler) return;
  function message(cmd, args, held) {
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
                                                : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      return JSON.stringify({ cmd: String(cmd), bytes: Array.from(bytes) });
    }
    return JSON.stringify({ cmd: String(cmd), payload: args === undefined ? {} : args, held });
  }

  // The last answer the shell marked with a digest (a large cached tree), held weakly: while the page still
  // has its value, the same call again sends the digest, and an unchanged answer comes back as
  // {"held":true} in place of its text.
  let kept = null;

  function invoke(cmd, args = {}, options) {
    let text;
    let held;
    let sent;
    try {
      text = message(cmd, args);
      held = kept !== null && kept.call === text ? kept.value.deref() : undefined;
      sent = held === undefined ? text : message(cmd, args, kept.digest);
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
    return handler.postMessage(sent).then(
      (reply) => {
        const settled = JSON.parse(reply);
        if (settled.held === true && held !== undefined) return held;
        if (Object.prototype.hasOwnProperty.call(settled, 'ok')) {
          if (typeof settled.digest === 'string' && typeof settled.ok === 'object' && settled.ok !== null)
            kept = { call: text, digest: settled.digest, value: new WeakRef(settled.ok) };
          return settled.ok;
        }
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
