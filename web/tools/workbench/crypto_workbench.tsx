// The cryptography workbench: four sections, each a panel with its own state. It is its own chunk,
// loaded when the tool is first opened.

import { useState } from "react";
import { useI18n } from "../../core/i18n";
import { EncryptionPanel } from "./encryption_panel";
import { HashPanel } from "./hash_panel";
import { KeyExchangePanel } from "./key_exchange_panel";
import { SignaturePanel } from "./signature_panel";
import { ChoiceButton } from "./workbench_parts";

export const WORKBENCH_SECTIONS = [
  { id: "cipher", Panel: EncryptionPanel },
  { id: "signature", Panel: SignaturePanel },
  { id: "exchange", Panel: KeyExchangePanel },
  { id: "hash", Panel: HashPanel },
] as const;

export default function CryptoWorkbench() {
  const { t } = useI18n();
  const [section, setSection] = useState<(typeof WORKBENCH_SECTIONS)[number]["id"]>("cipher");
  const { Panel } = WORKBENCH_SECTIONS.find((entry) => entry.id === section) ?? WORKBENCH_SECTIONS[0];
  return (
    <section className="tool-card">
      <h3>{t("encryption.title")}</h3>
      <div className="tool-presets">
        {WORKBENCH_SECTIONS.map((entry) => (
          <ChoiceButton key={entry.id} active={entry.id === section} onClick={() => setSection(entry.id)}>
            {t(`crypto.section.${entry.id}`)}
          </ChoiceButton>
        ))}
      </div>
      <Panel key={section} />
    </section>
  );
}
