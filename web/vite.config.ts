import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vite";

const web_root = dirname(fileURLToPath(import.meta.url));

/** Ships the licence of the bcrypt implementation, which the htpasswd tool loads on first use. */
function bcrypt_licence(): Plugin {
  let out_dir = "";
  return {
    name: "quorvane-bcrypt-licence",
    apply: "build",
    configResolved(config) {
      out_dir = config.build.outDir;
    },
    closeBundle() {
      const target = join(out_dir, "licenses");
      mkdirSync(target, { recursive: true });
      copyFileSync(join(web_root, "node_modules/bcryptjs/LICENSE"), join(target, "bcryptjs.txt"));
    },
  };
}

export default defineConfig({
  root: web_root,
  base: "/",
  plugins: [react(), bcrypt_licence()],
  server: { host: "127.0.0.1", port: 5142, strictPort: true },
  build: {
    outDir: join(web_root, "dist"),
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    reportCompressedSize: false,
  },
});
