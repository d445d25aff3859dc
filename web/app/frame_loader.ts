// The frame and every view behind the unlock screen load in a chunk of their own: the page's first view
// is drawn without them, and unlocking starts their load beside the passphrase's check.

import { module_loader } from "../core/module_loader";

export const frame_loader = module_loader(() => import("./frame"));
