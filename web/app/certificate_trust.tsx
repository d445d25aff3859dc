// Recovery from a changed node certificate: the banner's control inspects the presented certificate
// through the native side and, once the user confirms, pins its fingerprint.

import { useCallback, useEffect, useRef, useState } from "react";
import { confirm_profile_certificate, inspect_profile_certificate } from "../core/commands";
import { format_datetime, useI18n } from "../core/i18n";
import { failure_text, TranslatedText } from "../core/message_translation";
import { ModalDialog } from "../core/modal_dialog";
import type { CertificateProposal, ProfileSummary } from "../core/records";
import { useSubmitState } from "../core/submit_state";

const MISMATCH_TEXTS = ["server fingerprint mismatch", "server fingerprint does not match the saved one"];
const HTTPS_PIECE = /https:\/\/[^\s)]*/g;

function origin_of(address: string): string | null {
  try {
    return new URL(address).origin;
  } catch {
    return null;
  }
}

/** The remote profile whose certificate changed, read from an error text; none when the text is about another node. */
export function certificate_change_profile(error: string | null | undefined, profiles: readonly ProfileSummary[], profileId: string): ProfileSummary | null {
  if (!error || !MISMATCH_TEXTS.some((text) => error.includes(text))) return null;
  const profile = profiles.find((p) => p.id === profileId && p.kind !== "local");
  if (!profile) return null;
  const pieces = error.match(HTTPS_PIECE) ?? [];
  const origin = origin_of(profile.server_url);
  if (origin === null || origin === "null") return null;
  if (pieces.length === 0) return profile;
  for (const piece of pieces) {
    const piece_origin = origin_of(piece);
    if (piece_origin === null) return null;
    if (piece_origin === origin) return profile;
  }
  return null;
}

export function useCertificateProposal(profileId: string, open: boolean) {
  const [proposal, setProposal] = useState<CertificateProposal | null>(null);
  const [error, setError] = useState("");
  const [loading, setLoading] = useState(true);
  const [counter, setCounter] = useState(0);
  useEffect(() => {
    if (!open) return;
    let current = true;
    setProposal(null);
    setError("");
    setLoading(true);
    inspect_profile_certificate(profileId)
      .then((answer) => {
        if (!current) return;
        if (answer?.profile_id !== profileId) setError("profile changed");
        else setProposal(answer);
      })
      .catch((failure) => current && setError(failure_text(failure)))
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [profileId, open, counter]);
  const reload = useCallback(() => {
    setProposal(null);
    setError("");
    setLoading(true);
    setCounter((n) => n + 1);
  }, []);
  const drop = useCallback((text: string) => {
    setProposal(null);
    setError(text);
  }, []);
  return { proposal, error, loading, reload, drop, clearError: () => setError("") };
}

export function useCertificateTrust(profileId: string, onRecovered: () => void) {
  const [open, setOpen] = useState(true);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  // The proposal keeps the failure (it is dropped with it); the submit state keeps the busy flag.
  const { busy: confirming, run } = useSubmitState({ alive: mounted });
  const { proposal, error, loading, reload, drop, clearError } = useCertificateProposal(profileId, open);
  const confirm = async () => {
    if (!proposal || confirming || loading) return;
    clearError();
    await run(async () => {
      try {
        await confirm_profile_certificate(proposal);
        if (!mounted.current) return;
        setOpen(false);
        onRecovered();
      } catch (failure) {
        // The proposal is dropped: the user must check again before confirming.
        if (mounted.current) drop(failure_text(failure));
      }
    });
  };
  return {
    open,
    proposal,
    error,
    busy: confirming || loading,
    confirming,
    confirm,
    close: () => !confirming && setOpen(false),
    reopen: () => {
      reload();
      setOpen(true);
    },
    reload,
  };
}

export function CertificateFacts({ proposal }: { proposal: CertificateProposal }) {
  const { t, lang } = useI18n();
  return (
    <>
      <p className="hint">{t("tls.verified")}</p>
      <dl className="certificate-trust-fields">
        <dt>{t("tls.oldFingerprint")}</dt>
        <dd>
          <code className="certificate-value">{proposal.saved_fingerprint}</code>
        </dd>
        <dt>{t("tls.newFingerprint")}</dt>
        <dd>
          <code className="certificate-value">{proposal.fingerprint}</code>
        </dd>
        <dt>{t("tls.subject")}</dt>
        <dd>{proposal.common_name}</dd>
        <dt>{t("tls.validFrom")}</dt>
        <dd>{format_datetime(lang, proposal.valid_from)}</dd>
        <dt>{t("tls.validUntil")}</dt>
        <dd>{format_datetime(lang, proposal.valid_until)}</dd>
      </dl>
      <p className="small muted">{t("tls.keepData")}</p>
    </>
  );
}

export function CertificateTrustControl({ profile, onRecovered }: { profile: ProfileSummary; onRecovered: () => void }) {
  const { t } = useI18n();
  const trust = useCertificateTrust(profile.id, onRecovered);
  const { proposal, busy } = trust;
  return (
    <>
      <button type="button" className="ghost" onClick={trust.reopen}>
        {t("tls.inspect")}
      </button>
      {trust.open && (
        <ModalDialog title={t("tls.title")} onClose={trust.close} canClose={!(proposal && busy)}>
          <p>{t("tls.explanation", { name: profile.name })}</p>
          <code className="certificate-trust-address">{profile.server_url}</code>
          {busy && !proposal && <p role="status">{t("tls.checking")}</p>}
          {proposal && <CertificateFacts proposal={proposal} />}
          {trust.error && (
            <p role="alert" className="error">
              <TranslatedText value={trust.error} />
            </p>
          )}
          <div className="row end">
            <button type="button" className="ghost" data-autofocus disabled={busy && proposal !== null} onClick={trust.close}>
              {t("common.cancel")}
            </button>
            {trust.error && (
              <button type="button" className="ghost" disabled={busy} onClick={trust.reload}>
                {t("tls.retry")}
              </button>
            )}
            <button type="button" disabled={!proposal || busy} onClick={() => void trust.confirm()}>
              {proposal && trust.confirming ? t("tls.saving") : t("tls.confirm")}
            </button>
          </div>
        </ModalDialog>
      )}
    </>
  );
}
