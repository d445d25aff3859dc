// Passwords made in the page from the web view's cryptographic random source: the presets, the
// option checks, uniform choices by rejection sampling and a Fisher-Yates shuffle.

import { translate_with_saved_language } from "./i18n";

export interface PasswordOptions {
  length: number;
  uppercase: boolean;
  lowercase: boolean;
  digits: boolean;
  symbols: boolean;
  excludeAmbiguous: boolean;
  minDigits: number;
  minSymbols: number;
  terminalSafe: boolean;
}

export type PresetId = "ssh" | "standard" | "simple";

export interface PasswordPreset {
  id: PresetId;
  labelKey: string;
  options: PasswordOptions;
}

const preset = (id: PresetId, labelKey: string, length: number, symbols: boolean, minDigits: number, minSymbols: number, terminalSafe: boolean): PasswordPreset => ({
  id,
  labelKey,
  options: { length, uppercase: true, lowercase: true, digits: true, symbols, excludeAmbiguous: true, minDigits, minSymbols, terminalSafe },
});

export const PASSWORD_PRESETS: readonly PasswordPreset[] = [
  preset("ssh", "password.presetSsh", 16, true, 3, 1, true),
  preset("standard", "password.presetStandard", 20, true, 1, 1, false),
  preset("simple", "password.presetSimple", 12, false, 1, 0, false),
];

export const SSH_OPTIONS: PasswordOptions = PASSWORD_PRESETS[0].options;

const UPPER = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const LOWER = "abcdefghijklmnopqrstuvwxyz";
const DIGITS = "0123456789";
const SYMBOLS = "!@#$%^&*()-_=+[]{}:;,.?";
const TERMINAL_SYMBOLS = "_.+";
const LOOK_ALIKES = /[Il1O0o]/g;

/** One unsigned 32-bit value from the web view's cryptographic source. */
export function random_u32(): number {
  return crypto.getRandomValues(new Uint32Array(1))[0];
}

/** A uniform integer in [0, n): values from the top, incomplete range are drawn again. */
export function random_below(n: number, draw: () => number = random_u32): number {
  const limit = Math.floor(4294967296 / n) * n;
  let value = draw();
  while (value >= limit) value = draw();
  return value % n;
}

const whole_in = (value: number, min: number, max: number) => Number.isInteger(value) && value >= min && value <= max;

/** Whether the options can be generated at all (the length check against the required characters comes later). */
export function check_password_options(options: PasswordOptions): boolean {
  if (!whole_in(options.length, 1, 256) || !whole_in(options.minDigits, 0, 256) || !whole_in(options.minSymbols, 0, 256)) return false;
  if (!options.digits && options.minDigits !== 0) return false;
  return options.symbols || options.minSymbols === 0;
}

function alphabets(options: PasswordOptions) {
  const plain = (text: string) => (options.excludeAmbiguous ? text.replace(LOOK_ALIKES, "") : text);
  return {
    upper: plain(UPPER),
    lower: plain(LOWER),
    digits: plain(DIGITS),
    symbols: options.terminalSafe ? TERMINAL_SYMBOLS : SYMBOLS,
  };
}

const failure = (key: "ui.passwordCharset" | "ui.passwordLength") => new Error(translate_with_saved_language(key));

export function generate_password(options: PasswordOptions, draw: () => number = random_u32): string {
  if (!check_password_options(options)) throw failure("ui.passwordLength");
  const sets = alphabets(options);
  const pool = (options.uppercase ? sets.upper : "") + (options.lowercase ? sets.lower : "") + (options.digits ? sets.digits : "") + (options.symbols ? sets.symbols : "");
  if (pool === "") throw failure("ui.passwordCharset");
  const pick = (alphabet: string) => alphabet[random_below(alphabet.length, draw)];
  const characters: string[] = [];
  if (options.uppercase) characters.push(pick(sets.upper));
  if (options.lowercase) characters.push(pick(sets.lower));
  for (let i = 0; i < options.minDigits; i += 1) characters.push(pick(sets.digits));
  for (let i = 0; i < options.minSymbols; i += 1) characters.push(pick(sets.symbols));
  if (characters.length > options.length) throw failure("ui.passwordLength");
  while (characters.length < options.length) characters.push(pick(pool));
  for (let i = characters.length - 1; i >= 1; i -= 1) {
    const j = random_below(i + 1, draw);
    [characters[i], characters[j]] = [characters[j], characters[i]];
  }
  return characters.join("");
}

/** A change of options; toggling digits or symbols brings the required counts back to one or none. */
export function merge_password_options(options: PasswordOptions, change: Partial<PasswordOptions>): PasswordOptions {
  const merged = { ...options, ...change };
  if ("digits" in change || "symbols" in change) {
    merged.minDigits = merged.digits ? 1 : 0;
    merged.minSymbols = merged.symbols ? 1 : 0;
  }
  return merged;
}
