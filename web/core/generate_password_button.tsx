import { useI18n } from "./i18n";
import { generate_password, SSH_OPTIONS } from "./password_generator";

/** Fills a password field with a password of the ssh preset. */
export function GeneratePasswordButton({ onGenerate, disabled }: { onGenerate: (password: string) => void; disabled?: boolean }) {
  const { t } = useI18n();
  return (
    <button type="button" className="ghost small" disabled={disabled} onClick={() => onGenerate(generate_password(SSH_OPTIONS))}>
      {t("password.generate")}
    </button>
  );
}
