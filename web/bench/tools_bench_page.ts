// Timings of the workbench inside the browser, for bench/tools_bench.mjs.
import { make_htpasswd_line } from "../tools/htpasswd_line";
import { CIPHER_MODES, encrypt_text, rsa_oaep_encrypt } from "../tools/workbench/cipher_suite";
import { HASH_ALGORITHMS, hash_text_all } from "../tools/workbench/hash_suite";

const median = (values: number[]) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function time(run: () => unknown | Promise<unknown>, runs = 5): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    await run();
    times.push(performance.now() - start);
  }
  return median(times);
}

const MIB = 1 << 20;

async function digests() {
  const text = "a".repeat(MIB);
  const bytes = new TextEncoder().encode(text);
  const all = await time(() => hash_text_all(text));
  const each: Record<string, number> = {};
  for (const { label, digest } of HASH_ALGORITHMS) each[label] = await time(() => digest(bytes));
  return { all_eight_ms: all, each_ms: each };
}

async function ciphers() {
  const text = "x".repeat(65536);
  const result: Record<string, number> = {};
  for (const { id } of CIPHER_MODES) if (id !== "rsa-oaep") result[id] = await time(() => encrypt_text(id, text));
  result["rsa-oaep key pair and encryption"] = await time(() => rsa_oaep_encrypt(new Uint8Array(190)), 3);
  return result;
}

async function bcrypt() {
  let longest = 0;
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
  });
  observer.observe({ type: "longtask", buffered: false });
  const total = await time(() => make_htpasswd_line("admin", "пароль"), 3);
  await new Promise((resolve) => setTimeout(resolve, 100));
  observer.disconnect();
  return { cost_10_ms: total, longest_task_ms: longest };
}

declare global {
  interface Window {
    bench: { digests: typeof digests; ciphers: typeof ciphers; bcrypt: typeof bcrypt };
  }
}

window.bench = { digests, ciphers, bcrypt };
