// Debian's chromium, driven by playwright-core (no downloaded browser).
import { execFileSync } from "node:child_process";
import { chromium } from "playwright-core";

export function chromium_path() {
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("which", [name], { encoding: "utf8" }).trim();
    } catch {
      // try the next name
    }
  }
  throw new Error("chromium is not installed (scripts/setup.sh installs it)");
}

export function launch_chromium() {
  const as_root = typeof process.getuid === "function" && process.getuid() === 0;
  return chromium.launch({
    executablePath: chromium_path(),
    headless: true,
    args: as_root ? ["--no-sandbox"] : [],
  });
}
