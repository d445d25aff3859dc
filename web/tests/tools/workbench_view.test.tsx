import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { I18nProvider } from "../../core/i18n";
import { base64_to_bytes, text_to_base64 } from "../../tools/base64";
import { CIPHER_MODES } from "../../tools/workbench/cipher_suite";
import CryptoWorkbench from "../../tools/workbench/crypto_workbench";

const show = (lang: "ru" | "en" = "ru") => render(<I18nProvider initialLanguage={lang}>{<CryptoWorkbench />}</I18nProvider>);
const field = (label: string) => screen.getByLabelText(label) as HTMLTextAreaElement;
const type_into = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
const click = (name: string) => fireEvent.click(screen.getByRole("button", { name }));

describe("the cipher section", () => {
  it.each(CIPHER_MODES.map((mode) => mode.label))("%s round-trips through «Перейти к расшифровке»", async (label) => {
    show();
    click(label);
    type_into("Исходный текст", "Привет, мир");
    click("Зашифровать");
    await screen.findByRole("button", { name: "Перейти к расшифровке" }, { timeout: 20_000 });
    click("Перейти к расшифровке");
    expect(field("Зашифрованный пакет, Base64").value).not.toBe("");
    click("Расшифровать");
    await waitFor(() => expect(field("Расшифрованный текст").value).toBe("Привет, мир"), { timeout: 20_000 });
  });

  it("reads AES-256-GCM in both languages and the GOST labels in Latin letters in English", async () => {
    show("en");
    expect(screen.getByRole("button", { name: "Kuznyechik-CTR" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Magma-CTR" })).toBeTruthy();
    type_into("Plaintext", "text");
    fireEvent.click(screen.getAllByRole("button", { name: "Encrypt" }).at(-1)!);
    expect((await screen.findByText("Algorithm")).parentElement?.textContent).toBe("Algorithm: AES-256-GCM");
    click("Key exchange");
    expect(screen.getByRole("button", { name: "GOST VKO 34.10-2012" })).toBeTruthy();
    click("Signatures");
    expect(screen.getByRole("button", { name: "GOST R 34.10-2012 / Streebog-256" })).toBeTruthy();
  });

  it("a blank key asks for it; a bad package shows the decryption failure", async () => {
    show();
    fireEvent.click(screen.getByRole("tab", { name: "Расшифровать" }));
    type_into("Зашифрованный пакет, Base64", text_to_base64(JSON.stringify({ version: 2, mode: "aes-gcm" })));
    click("Расшифровать");
    expect(screen.getByRole("alert").textContent).toBe("Укажите ключ дешифрования");
    type_into("Ключ дешифрования, Base64", "AAAA");
    click("Расшифровать");
    expect((await screen.findByRole("alert")).textContent).toBe("Не удалось расшифровать: проверьте шифротекст и текущий ключ");
  });

  it("too long a text shows the limit", async () => {
    show();
    click("RSA-OAEP-2048 / SHA-256");
    type_into("Исходный текст", "ж".repeat(96));
    click("Зашифровать");
    expect((await screen.findByRole("alert")).textContent).toBe("Текст слишком длинный: максимум 190 байт");
  });

  it("choosing another section and coming back shows the defaults", async () => {
    show();
    type_into("Исходный текст", "текст");
    click("Хеши");
    click("Шифрование");
    expect(field("Исходный текст").value).toBe("");
    expect(screen.getByRole("button", { name: "AES-GCM" }).className).toContain("active");
    expect(screen.getByRole("button", { name: "256 бит" }).className).toContain("active");
  });
});

describe("the hash section", () => {
  it("shows dashes for an empty text and the published digests of abc", () => {
    show("en");
    click("Hashes");
    expect(Array.from(document.querySelectorAll(".hash-value")).map((cell) => cell.textContent)).toEqual(new Array(8).fill("—"));
    fireEvent.change(screen.getByPlaceholderText("Text to hash"), { target: { value: "abc" } });
    const rows = Array.from(document.querySelectorAll(".hash-row")).map((row) => [row.querySelector(".hash-name")?.textContent, row.querySelector(".hash-value")?.textContent]);
    expect(rows[0]).toEqual(["SHA-256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"]);
    expect(rows[4][0]).toBe("Streebog-256");
    expect(rows[6]).toEqual(["MD5legacy", "900150983cd24fb0d6963f7d28e17f72"]);
    expect(rows[7][0]).toBe("SHA-1legacy");
  });
});

describe("key exchange and signatures", () => {
  it.each(["ECDH P-256", "X25519", "ГОСТ VKO 34.10-2012"])("%s shows «Секреты сторон совпадают»", async (mode) => {
    show();
    click("Обмен ключами");
    click(mode);
    click("Создать обмен");
    expect((await screen.findByText("Секреты сторон совпадают")).className).toBe("success");
    expect(field("Общий секрет, Base64").value).toHaveLength(44);
  });

  it.each(["ECDSA P-256 / SHA-256", "Ed25519", "ГОСТ Р 34.10-2012 / Стрибог-256"])("%s verifies, then fails after one changed character", async (mode) => {
    show();
    click("Подписи");
    click(mode);
    type_into("Сообщение", "сообщение");
    click("Подписать");
    await waitFor(() => expect(field("Подпись, Base64").value).toHaveLength(88));
    click("Проверить");
    expect((await screen.findByText("Подпись действительна")).className).toBe("success");
    type_into("Сообщение", "сообщениЕ");
    click("Проверить");
    expect((await screen.findByText("Подпись недействительна")).className).toBe("error");
    type_into("Сообщение", "сообщение");
    type_into("Подпись, Base64", "not base64!");
    click("Проверить");
    expect(await screen.findByText("Подпись недействительна")).toBeTruthy();
    expect(screen.queryByText("Не удалось создать подпись")).toBeNull();
  });

  it("another mode empties the signature, hides the public key and disables Verify", async () => {
    show();
    click("Подписи");
    click("Подписать");
    await waitFor(() => expect(screen.queryByLabelText("Открытый ключ, Base64")).not.toBeNull());
    click("Ed25519");
    expect(field("Подпись, Base64").value).toBe("");
    expect(screen.queryByLabelText("Открытый ключ, Base64")).toBeNull();
    expect((screen.getByRole("button", { name: "Проверить" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a GOST public key is 44 characters beginning with A", async () => {
    show();
    click("Подписи");
    click("ГОСТ Р 34.10-2012 / Стрибог-256");
    click("Подписать");
    await waitFor(() => expect(field("Открытый ключ, Base64").value).toMatch(/^A[A-Za-z0-9+/]{43}$/));
    expect([2, 3]).toContain(base64_to_bytes(field("Открытый ключ, Base64").value)![0]);
  });
});
