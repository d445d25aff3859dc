// The copy of a project folder or environment, with everything inside it, into a project or
// project folder on another node. One operation id per opening: every attempt sends the same
// request, so a retry after a lost answer finds the copy already made.

import { useEffect, useRef, useState } from "react";
import { copy_catalog, get_tree, sync_profile } from "../core/commands";
import { useI18n } from "../core/i18n";
import { failure_text, TranslatedText } from "../core/message_translation";
import type { CatalogCopyResult, ProfileSummary } from "../core/records";
import { copy_destination_nodes, copy_destination_options, type CopyDestination } from "./catalog_copy";
import { ObjectDialog } from "../core/object_dialog";
import { new_operation_id } from "./resource_import";
import type { ShareTarget } from "../tree/tree_model";
import { useSubmitState } from "../core/submit_state";

export interface CatalogCopyDialogProps {
  sourceProfileId: string;
  target: ShareTarget;
  profiles: readonly ProfileSummary[];
  onClose: () => void;
  onOpenCopy: (destinationProfileId: string, item: { kind: string; id: number }) => void;
}

export function CatalogCopyDialog({ sourceProfileId, target, profiles, onClose, onOpenCopy }: CatalogCopyDialogProps) {
  const { t } = useI18n();
  const [operationId] = useState(new_operation_id);
  const nodes = copy_destination_nodes(profiles, sourceProfileId);
  const [destination, setDestination] = useState(nodes[0]?.id ?? "");
  const [choice, setChoice] = useState("");
  const [options, setOptions] = useState<CopyDestination[]>([]);
  const [loading, setLoading] = useState(false);
  const { busy, error, setError, run } = useSubmitState();
  const [attempted, setAttempted] = useState(false);
  const [receipt, setReceipt] = useState<CatalogCopyResult | null>(null);
  const load_generation = useRef(0);

  useEffect(() => {
    if (destination === "" || attempted) return;
    const generation = ++load_generation.current;
    const current = () => load_generation.current === generation;
    const username = profiles.find((profile) => profile.id === destination)?.username ?? "";
    setOptions([]);
    setChoice("");
    setError(null);
    setLoading(true);
    (async () => {
      try {
        await sync_profile(destination);
        const tree = await get_tree(destination);
        if (!current()) return;
        const loaded = copy_destination_options(tree, username);
        setOptions(loaded);
        setChoice(loaded[0] ? `${loaded[0].kind}:${loaded[0].id}` : "");
      } catch (failure) {
        if (current()) setError(failure_text(failure));
      } finally {
        if (current()) setLoading(false);
      }
    })();
    // Options are loaded for a destination change only, never after an attempt.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [destination]);

  const copy = async () => {
    const [kind, id] = choice.split(":");
    if (!kind || !id || destination === "" || busy) return;
    setAttempted(true);
    await run(async () => {
      setReceipt(
        await copy_catalog({
          sourceProfileId,
          destinationProfileId: destination,
          operationId,
          kind: target.kind,
          id: target.id,
          destinationKind: kind,
          destinationId: Number(id),
        }),
      );
    });
  };

  const open = () => {
    if (!receipt) return;
    onClose();
    onOpenCopy(destination, { kind: receipt.kind, id: receipt.id });
  };

  return (
    <ObjectDialog className="share-dialog" canClose={!busy} onClose={onClose}>
      <div className="modal-header">
        <div>
          <small className="eyebrow">{t("copy.title")}</small>
          <h3>{target.name}</h3>
        </div>
      </div>
      <p className="muted">{t("copy.hint")}</p>
      {nodes.length === 0 ? (
        <p>{t("copy.secondNode")}</p>
      ) : (
        <>
          <label>
            {t("copy.node")}
            <select value={destination} disabled={loading || attempted} onChange={(event) => setDestination(event.target.value)}>
              {nodes.map((node) => (
                <option key={node.id} value={node.id}>
                  {node.name} — {node.server_url}
                </option>
              ))}
            </select>
          </label>
          <label>
            {t("copy.destination")}
            <select value={choice} disabled={loading || attempted} onChange={(event) => setChoice(event.target.value)}>
              {options.map((option) => (
                <option key={`${option.kind}:${option.id}`} value={`${option.kind}:${option.id}`}>
                  {option.label}
                </option>
              ))}
            </select>
          </label>
          {loading && <p role="status">{t("copy.loading")}</p>}
          {!loading && !error && options.length === 0 && <p className="muted">{t("copy.empty")}</p>}
          <p className="muted">{t("copy.permissions")}</p>
        </>
      )}
      {error && (
        <p className="error" role="alert">
          <TranslatedText value={error} />
        </p>
      )}
      {error && attempted && <p className="muted">{t("copy.retry")}</p>}
      {receipt && <p role="status">{t("copy.created")}</p>}
      <div className="form-actions">
        <button type="button" className="ghost" disabled={busy} onClick={onClose}>
          {t("ui.close")}
        </button>
        {receipt ? (
          <button type="button" onClick={open}>
            {t("copy.open")}
          </button>
        ) : (
          nodes.length > 0 && (
            <button type="button" disabled={busy || loading || choice === ""} onClick={() => void copy()}>
              {t(busy ? "copy.busy" : attempted ? "import.check" : "ui.copy")}
            </button>
          )
        )}
      </div>
    </ObjectDialog>
  );
}
