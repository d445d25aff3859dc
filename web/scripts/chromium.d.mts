import type { Browser } from "playwright-core";
export function chromium_path(): string;
export function launch_chromium(): Promise<Browser>;
