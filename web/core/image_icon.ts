import { translate_with_saved_language } from "./i18n";

export const ICON_FILE_LIMIT = 2 * 1024 * 1024;
const ICON_MAX_SIDE = 256;
export const PNG_DATA_URL_PREFIX = "data:image/png;base64,";

function load_image(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(translate_with_saved_language("ui.imageFailed")));
    image.src = url;
  });
}

/** A picked picture as an icon value: PNG base64 without prefix, shrunk so the longer side is at most 256. */
export async function image_file_to_icon(file: File): Promise<string> {
  if (file.size > ICON_FILE_LIMIT) throw new Error(translate_with_saved_language("ui.imageLimit"));
  const url = URL.createObjectURL(file);
  try {
    const image = await load_image(url);
    const width = image.naturalWidth;
    const height = image.naturalHeight;
    const factor = Math.min(1, ICON_MAX_SIDE / Math.max(width, height));
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.round(width * factor));
    canvas.height = Math.max(1, Math.round(height * factor));
    const context = canvas.getContext("2d");
    if (!context) throw new Error("canvas unavailable");
    context.drawImage(image, 0, 0, canvas.width, canvas.height);
    return canvas.toDataURL("image/png").slice(PNG_DATA_URL_PREFIX.length);
  } finally {
    URL.revokeObjectURL(url);
  }
}
