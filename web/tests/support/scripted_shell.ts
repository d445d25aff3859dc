// A scripted stand-in for the native shell: it answers the page's invocations the way the
// native side does (plain-string rejections, the shell's own error texts) and logs every call.
// It is self-contained so that a browser test can install it as a document-start script.

/** An answer given at once, or, with `hold`, only after the test called `release` with that tag. */
export type ScriptedAnswer = ({ value: unknown } | { reject: string }) & { hold?: string };

export interface ScriptedShellConfig {
  /**
   * Answers by operation name, or by operation, a space and the "profileId" argument (looked up
   * first); a list is consumed one answer per call, its last answer repeating.
   */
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
  /** Lets every held answer with this tag go, now and later. */
  release: (tag: string) => void;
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
  const released = new Set<string>();
  const waiting = new Map<string, (() => void)[]>();
  const shell: ScriptedShell = {
    calls: [],
    answers: { ...(config.answers ?? {}) },
    release: (tag) => {
      released.add(tag);
      for (const resume of waiting.get(tag) ?? []) resume();
      waiting.delete(tag);
    },
  };
  const held = (tag: string) => (released.has(tag) ? Promise.resolve() : new Promise<void>((resume) => waiting.set(tag, [...(waiting.get(tag) ?? []), resume])));
  const take = (key: string): ScriptedAnswer | undefined => {
    const scripted = shell.answers[key];
    if (Array.isArray(scripted)) return scripted.length > 1 ? scripted.shift() : scripted[0];
    return scripted;
  };
  const next_answer = (operation: string, args: unknown): ScriptedAnswer | undefined => {
    const profile = (args as { profileId?: unknown } | null)?.profileId;
    const by_profile = typeof profile === "string" ? take(`${operation} ${profile}`) : undefined;
    return by_profile ?? take(operation) ?? defaults[operation];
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
    const answer = next_answer(operation, args);
    if (!answer) throw `Command ${operation} not found`;
    if (answer.hold) await held(answer.hold);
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
