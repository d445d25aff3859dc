// @vitest-environment node
// The workbench on WebKit's own Web Cryptography: WebKitWebDriver drives WebKitGTK's MiniBrowser
// under a virtual display on the page's build of the workbench.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { createServer } from "node:net";
import { join } from "node:path";
import { rmSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { build_page, serve, temporary_dir, WEB_ROOT } from "./browser_support";

/** WebKitGTK's own small browser (libwebkit2gtk-4.1-0, which the shell needs anyway). */
const MINI_BROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

function free_port(): Promise<number> {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

let display: ChildProcess | null = null;
let driver: ChildProcess | null = null;
let driver_url = "";
let session = "";
let page_url = "";
let close_server: () => Promise<void> = async () => {};
let dir = "";

async function command(method: string, path: string, body?: unknown): Promise<unknown> {
  const response = await fetch(`${driver_url}${path}`, { method, headers: { "content-type": "application/json" }, body: body === undefined ? undefined : JSON.stringify(body) });
  const answer = (await response.json()) as { value: unknown };
  if (!response.ok) throw new Error(JSON.stringify(answer.value));
  return answer.value;
}

/** Runs `tools.workbench[name]()` in the page and answers its result. */
const run_in_webkit = (name: string) =>
  command("POST", `/session/${session}/execute/async`, { script: `const done = arguments[0]; window.tools.workbench.${name}().then(done, (error) => done(String(error)));`, args: [] });

beforeAll(async () => {
  dir = temporary_dir("quorvane-webkit-tools-");
  await build_page(dir, join(WEB_ROOT, "tests/browser/tools_harness.html"));
  const server = await serve(dir, "tests/browser/tools_harness.html");
  close_server = server.close;
  page_url = `${server.url}/tests/browser/tools_harness.html`;
  const port = await free_port();
  driver_url = `http://127.0.0.1:${port}`;
  // A display server of our own (it writes its display number to fd 3), then the driver on a private session bus.
  display = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  const number = await new Promise<string>((resolve) => display!.stdio[3]!.once("data", (data: Buffer) => resolve(data.toString().trim())));
  // No accessibility bus: it would outlive the session bus.
  const env = { ...process.env, DISPLAY: `:${number}`, NO_AT_BRIDGE: "1", GTK_A11Y: "none" };
  driver = spawn("dbus-run-session", ["--", "WebKitWebDriver", `--port=${port}`, "--host=127.0.0.1"], { stdio: "ignore", env });
  for (;;) {
    const ready = await command("GET", "/status").catch(() => null);
    if ((ready as { ready?: boolean } | null)?.ready) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const created = (await command("POST", "/session", { capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: MINI_BROWSER, args: ["--automation"] } } } })) as { sessionId: string };
  session = created.sessionId;
  await command("POST", `/session/${session}/timeouts`, { script: 120_000 });
  await command("POST", `/session/${session}/url`, { url: page_url });
});

afterAll(async () => {
  if (session) await command("DELETE", `/session/${session}`).catch(() => undefined);
  // The driver first (its session bus then ends with it), then the display server.
  if (driver?.pid && driver.exitCode === null) {
    const exited = new Promise((resolve) => driver?.once("exit", resolve));
    const own = execFileSync("pgrep", ["-P", String(driver.pid), "-x", "WebKitWebDriver"], { encoding: "utf8" }).trim();
    if (own) process.kill(Number(own), "SIGTERM");
    await exited;
  }
  if (display && display.exitCode === null) {
    const exited = new Promise((resolve) => display?.once("exit", resolve));
    display.kill("SIGTERM");
    await exited;
  }
  await close_server();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

describe("the workbench on WebKit", () => {
  it("every cipher mode round-trips", async () => {
    expect(await run_in_webkit("round_trips")).toEqual({
      "aes-gcm": "round trip",
      "xchacha20-poly1305": "round trip",
      "chacha20-poly1305": "round trip",
      "aes-cbc": "round trip",
      "aes-ctr": "round trip",
      "kuznyechik-ctr": "round trip",
      "magma-ctr": "round trip",
      "rsa-oaep": "round trip",
      "twofish-cbc": "round trip",
      "blowfish-cbc": "round trip",
      "3des-cbc": "round trip",
    });
  });

  it("every exchange matches; every signature verifies and fails after one changed character", async () => {
    expect(await run_in_webkit("exchanges")).toEqual({ "ecdh-p256": "matches, 44 characters", x25519: "matches, 44 characters", "gost-vko": "matches, 44 characters" });
    expect(await run_in_webkit("signatures")).toEqual({
      "ecdsa-p256": "valid, changed invalid",
      ed25519: "valid, changed invalid",
      "gost-3410-2012": "valid, changed invalid",
    });
  });

  it("«abc» gives the published digests", async () => {
    const digests = await command("POST", `/session/${session}/execute/sync`, {
      script: `return ["SHA-256", "SHA3-512", "MD5", "SHA-1"].map((label) => window.tools.digest(label, "abc"));`,
      args: [],
    });
    expect(digests).toEqual([
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
      "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0",
      "900150983cd24fb0d6963f7d28e17f72",
      "a9993e364706816aba3e25717850c26c9cd0d89d",
    ]);
  });
});
