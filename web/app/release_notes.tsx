// Release notes as plain CommonMark, rendered by the page itself from the parser's syntax tree:
// no HTML text ever reaches the document. Raw HTML shows as text, images are dropped, and only
// http(s) links become links, whose activation asks the shell to open them.

import { Parser, type Node } from "commonmark";
import { useMemo, useState, type ReactNode } from "react";
import { open_url } from "../core/commands";
import { useRevealedCount } from "../core/progressive";
import { failure_text, TranslatedText } from "../core/message_translation";

const WEB_ADDRESS = /^https?:\/\//i;
/** Deeper nesting (block quotes in block quotes…) shows as the text it holds. */
const MAX_DEPTH = 48;
/** Blocks shown at first and added as the end comes near; a block (a whole list) is larger than a row. */
const REVEAL_BLOCKS = 40;

type OpenLink = (url: string) => void;

function children_of(node: Node): Node[] {
  const list: Node[] = [];
  for (let child = node.firstChild; child; child = child.next) list.push(child);
  return list;
}

function plain_text(node: Node): string {
  const parts: string[] = [];
  const walker = node.walker();
  for (let step = walker.next(); step; step = walker.next()) {
    if (step.entering && step.node.type !== "image" && step.node.literal) parts.push(step.node.literal);
  }
  return parts.join("");
}

function render_node(node: Node, key: number, depth: number, open: OpenLink): ReactNode {
  if (depth > MAX_DEPTH) return <span key={key}>{plain_text(node)}</span>;
  const inner = () => children_of(node).map((child, at) => render_node(child, at, depth + 1, open));
  switch (node.type) {
    case "text":
    case "html_inline":
      return node.literal;
    case "html_block":
      return <p key={key}>{node.literal}</p>;
    case "softbreak":
      return "\n";
    case "linebreak":
      return <br key={key} />;
    case "code":
      return <code key={key}>{node.literal}</code>;
    case "code_block":
      return (
        <pre key={key}>
          <code>{node.literal}</code>
        </pre>
      );
    case "emph":
      return <em key={key}>{inner()}</em>;
    case "strong":
      return <strong key={key}>{inner()}</strong>;
    case "paragraph":
      return <p key={key}>{inner()}</p>;
    case "heading":
      return node.level === 1 ? <h5 key={key}>{inner()}</h5> : <h6 key={key}>{inner()}</h6>;
    case "block_quote":
      return <blockquote key={key}>{inner()}</blockquote>;
    case "list":
      return node.listType === "ordered" ? (
        <ol key={key} start={node.listStart ?? undefined}>
          {inner()}
        </ol>
      ) : (
        <ul key={key}>{inner()}</ul>
      );
    case "item":
      return <li key={key}>{inner()}</li>;
    case "thematic_break":
      return <hr key={key} />;
    case "image":
      return null;
    case "link": {
      const url = node.destination ?? "";
      if (!WEB_ADDRESS.test(url)) return <span key={key}>{inner()}</span>;
      return (
        <a
          key={key}
          href={url}
          onClick={(event) => {
            event.preventDefault();
            open(url);
          }}
        >
          {inner()}
        </a>
      );
    }
    default:
      return <span key={key}>{inner()}</span>;
  }
}

const top_level_blocks = (markdown: string) => children_of(new Parser().parse(markdown));

export function render_release_notes(markdown: string, open: OpenLink): ReactNode {
  return top_level_blocks(markdown).map((child, at) => render_node(child, at, 0, open));
}

/** Long notes are shown block by block as their end comes near, as the long lists are. */
export function ReleaseNotes({ notes }: { notes: string }) {
  const [error, setError] = useState<string | null>(null);
  const blocks = useMemo(() => top_level_blocks(notes), [notes]);
  const revealed = useRevealedCount(blocks.length, REVEAL_BLOCKS);
  const open = (url: string) => {
    setError(null);
    open_url(url).catch((failure) => setError(failure_text(failure)));
  };
  return (
    <>
      <div className="update-notes update-markdown">
        {blocks.slice(0, revealed.count).map((block, at) => render_node(block, at, 0, open))}
        {revealed.more && <div ref={revealed.sentinelRef} className="reveal-more" aria-hidden="true" />}
      </div>
      {error && (
        <p className="error" role="alert">
          <TranslatedText value={error} />
        </p>
      )}
    </>
  );
}
