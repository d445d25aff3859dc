// The catalog pictures as data URLs, in a chunk of their own.
export const ICON_PICTURES = import.meta.glob<string>("./icons/*.png", { eager: true, query: "?inline", import: "default" });
