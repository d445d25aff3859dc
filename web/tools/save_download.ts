import { save_binary_file } from "../core/commands";

/** A text the save dialog answers when the user closed it without choosing a file. */
export const is_cancelled_save = (error: string) => /отменено|cancelled/i.test(error);

/** Saves through the native dialog; answers null, or the failure text. */
export async function save_download(name: string, dataB64: string): Promise<string | null> {
  try {
    await save_binary_file(name, dataB64);
    return null;
  } catch (error) {
    return typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
  }
}
