// A scripted stand-in for the native shell: it answers the page's invocations the way the
// native side does (plain-string rejections, the shell's own error texts) and logs every call.
// It is self-contained so that a browser test can install it as a document-start script.

export type ScriptedAnswer = { value: unknown } | { reject: string };

export interface ScriptedShellConfig {
  /** Answers by operation name; a list is consumed one answer per call, its last answer repeating. */
  answers?: Record<string, ScriptedAnswer | ScriptedAnswer[]>;
  /** Whether the shell's marker flag is set (a page inside the shell). */
  marker?: boolean;
}

export interface ScriptedCall {
  operation: string;
  args: unknown;
  /** The arguments exactly as serialised, so that key order can be checked. */
  json: string;
}

export interface ScriptedShell {
  calls: ScriptedCall[];
  answers: Record<string, ScriptedAnswer | ScriptedAnswer[]>;
}

declare global {
  interface Window {
    __SCRIPTED_SHELL__?: ScriptedShell;
  }
}

export function install_scripted_shell(config: ScriptedShellConfig = {}): ScriptedShell {
  const locked = { locked: true, first_run: false, profiles: [], contours: [] };
  const defaults: Record<string, ScriptedAnswer> = {
    vault_status: { value: locked },
    try_auto_unlock: { value: locked },
    "plugin:app|version": { value: "1.7.47" },
  };
  const shell: ScriptedShell = { calls: [], answers: { ...(config.answers ?? {}) } };
  const next_answer = (operation: string): ScriptedAnswer | undefined => {
    const scripted = shell.answers[operation];
    if (Array.isArray(scripted)) return scripted.length > 1 ? scripted.shift() : scripted[0];
    return scripted ?? defaults[operation];
  };
  const invoke = async (operation: string, args: unknown): Promise<unknown> => {
    const json = JSON.stringify(args ?? {});
    shell.calls.push({ operation, args: JSON.parse(json), json });
    if (operation === "set_ui_language" && !shell.answers[operation]) {
      const language = (args as { language?: unknown })?.language;
      if (language === undefined) throw `command set_ui_language missing required key language`;
      if (language !== "ru" && language !== "en") throw "unsupported interface language";
      return null;
    }
    const answer = next_answer(operation);
    if (!answer) throw `Command ${operation} not found`;
    if ("reject" in answer) throw answer.reject;
    return JSON.parse(JSON.stringify(answer.value ?? null));
  };
  window.__QUORVANE_INTERNALS__ = { invoke };
  window.__QUORVANE_SHELL__ = config.marker ?? true;
  window.__SCRIPTED_SHELL__ = shell;
  return shell;
}

/** Delivers a value to a page callback, as the shell does for channel messages. */
export function deliver_to_callback(id: number, value: unknown): void {
  window.__QUORVANE_CALLBACK__?.(id, value);
}
