import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vite";

const web_root = dirname(fileURLToPath(import.meta.url));

/** The licences of the libraries the page loads (bcrypt, the noble packages, Triple DES and its helpers, the markdown parser and its helpers). */
const LICENCES: readonly [source: string, name: string][] = [
  ["node_modules/bcryptjs/LICENSE", "bcryptjs.txt"],
  ["node_modules/@noble/hashes/LICENSE", "noble-hashes.txt"],
  ["node_modules/@noble/ciphers/LICENSE", "noble-ciphers.txt"],
  ["node_modules/@noble/curves/LICENSE", "noble-curves.txt"],
  ["node_modules/des.js/README.md", "des.js.txt"], // its licence is the README's section "LICENSE"
  ["node_modules/inherits/LICENSE", "inherits.txt"],
  ["node_modules/minimalistic-assert/LICENSE", "minimalistic-assert.txt"],
  ["node_modules/commonmark/LICENSE", "commonmark.txt"],
  ["node_modules/commonmark/node_modules/entities/LICENSE", "entities.txt"],
  ["node_modules/mdurl/LICENSE", "mdurl.txt"],
];

/** Ships the licences of the libraries in the built page. */
function library_licences(): Plugin {
  let out_dir = "";
  return {
    name: "quorvane-library-licences",
    apply: "build",
    configResolved(config) {
      out_dir = config.build.outDir;
    },
    closeBundle() {
      const target = join(out_dir, "licenses");
      mkdirSync(target, { recursive: true });
      for (const [source, name] of LICENCES) copyFileSync(join(web_root, source), join(target, name));
    },
  };
}

export default defineConfig({
  root: web_root,
  base: "/",
  plugins: [react(), library_licences()],
  server: { host: "127.0.0.1", port: 5142, strictPort: true },
  build: {
    outDir: join(web_root, "dist"),
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    reportCompressedSize: false,
  },
});
