// The page's side of the shell interface. The native shell's document-start script provides
// `window.__QUORVANE_INTERNALS__.invoke` (resolves with the JSON result, rejects with the error
// text as a plain string) and sets the marker `window.__QUORVANE_SHELL__ = true`. Callbacks are
// kept by the page: the shell delivers a value with `window.__QUORVANE_CALLBACK__(id, value)`.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export interface ShellInternals {
  invoke(operation: string, args: unknown, options?: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __QUORVANE_INTERNALS__?: ShellInternals;
    __QUORVANE_SHELL__?: boolean;
    __QUORVANE_CALLBACK__?: (id: number, value: unknown) => void;
  }
}

export const SHELL_UNAVAILABLE = "Quorvane shell is not available";

/** Arguments travel as JSON: undefined members are left out and channels become their text form. */
function as_json_arguments(args: object): unknown {
  return JSON.parse(JSON.stringify(args));
}

export async function shell_invoke<T = unknown>(operation: string, args: object = {}, options?: unknown): Promise<T> {
  const internals = window.__QUORVANE_INTERNALS__;
  if (!internals) throw SHELL_UNAVAILABLE;
  return (await internals.invoke(operation, as_json_arguments(args), options)) as T;
}

export function is_shell(): boolean {
  return window.__QUORVANE_SHELL__ === true;
}

interface RegisteredCallback {
  run: (value: unknown) => void;
  once: boolean;
}

const callbacks = new Map<number, RegisteredCallback>();

function deliver_callback(id: number, value: unknown): void {
  const callback = callbacks.get(id);
  if (!callback) return;
  if (callback.once) callbacks.delete(id);
  callback.run(value);
}

function new_callback_id(): number {
  const word = new Uint32Array(1);
  do {
    crypto.getRandomValues(word);
  } while (word[0] === 0 || callbacks.has(word[0]));
  return word[0];
}

export function register_shell_callback(run: (value: unknown) => void, once = false): number {
  window.__QUORVANE_CALLBACK__ = deliver_callback;
  const id = new_callback_id();
  callbacks.set(id, { run, once });
  return id;
}

export function unregister_shell_callback(id: number): void {
  callbacks.delete(id);
}

interface ChannelMessage<T> {
  index: number;
  message?: T;
  end?: unknown;
}

/** An ordered message stream from the shell: messages reach the handler once each, in index order. */
export class ShellChannel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  private next_index = 0;
  private end_index: number | null = null;
  private early = new Map<number, T>();

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    this.id = register_shell_callback((value) => this.receive(value as ChannelMessage<T>));
  }

  private receive(data: ChannelMessage<T>): void {
    if ("end" in data) {
      if (data.index === this.next_index) this.close();
      else this.end_index = data.index;
      return;
    }
    if (data.index !== this.next_index) {
      this.early.set(data.index, data.message as T);
      return;
    }
    this.hand_over(data.message as T);
    while (this.early.has(this.next_index)) {
      const message = this.early.get(this.next_index) as T;
      this.early.delete(this.next_index);
      this.hand_over(message);
    }
    if (this.next_index === this.end_index) this.close();
  }

  private hand_over(message: T): void {
    this.next_index += 1;
    this.onmessage(message);
  }

  private close(): void {
    unregister_shell_callback(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

/** An object held by the shell (an update found by the updater), released with close(). */
export class ShellResource {
  readonly rid: number;

  constructor(rid: number) {
    this.rid = rid;
  }

  async close(): Promise<void> {
    await shell_invoke("plugin:resources|close", { rid: this.rid });
  }
}
