// Lint of the page: the recommended rules of ESLint, typescript-eslint and the React hooks.
// Layout is Prettier's (.prettierrc.json); both run in `npm test`.

import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist", "node_modules"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: "error" },
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    rules: {
      // The rules of hooks and their dependencies hold everywhere. The page is not built by the
      // React Compiler, and these three check what only the compiler needs in order to memoise: the
      // views read the sentinel refs of their progressive lists while rendering, the application
      // hands its store the navigation guard and translation of each render, and views reset their
      // loading state in an effect when their input changes.
      "react-hooks/refs": "off",
      "react-hooks/immutability": "off",
      "react-hooks/set-state-in-effect": "off",
    },
  },
  {
    files: ["tests/**"],
    rules: {
      // Tests read parsed JSON documents (schemas, answers) by path without typing every level.
      "@typescript-eslint/no-explicit-any": "off",
    },
  },
);
