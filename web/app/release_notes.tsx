// Release notes as plain CommonMark, rendered by the page itself from the parser's syntax tree:
// no HTML text ever reaches the document. Raw HTML shows as text, images are dropped, and only
// http(s) links become links, whose activation asks the shell to open them.

import { Parser, type Node } from "commonmark";
import { Fragment, useMemo, useState, type ReactNode } from "react";
import { open_url } from "../core/commands";
import { useRevealedCount } from "../core/progressive";
import { failure_text, TranslatedText } from "../core/message_translation";

const WEB_ADDRESS = /^https?:\/\//i;
/** Deeper nesting (block quotes in block quotes…) shows as the text it holds. */
const MAX_DEPTH = 48;
/** Source lines shown at first and added as the end comes near, in whole blocks: a few views of the dialog however long the blocks are. */
const REVEAL_LINES = 100;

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

function in_tight_list(paragraph: Node): boolean {
  const item = paragraph.parent;
  return item?.type === "item" && item.parent?.listTight === true;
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
      // A tight list's items hold their text without paragraphs, as CommonMark renders them.
      if (in_tight_list(node)) return <Fragment key={key}>{inner()}</Fragment>;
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

/** The parser's own inline pass over one block and what is below it (the parser object holds it as a member). */
type InlinePass = (this: Parser, block: Node) => void;

interface ParsedNotes {
  blocks: Node[];
  /** Parses the inline content (emphasis, links, code spans) of a top-level block, once. */
  complete: (block: Node) => Node;
}

/**
 * The block structure of the whole text, and the inline content of each top-level block only when
 * it is first shown: inlines are most of the parser's time, and long notes show a few blocks at
 * first. Each paragraph and heading is parsed on its own against the link definitions of the whole
 * text (known once the blocks are), so a block completed late is the block a whole parse gives.
 */
function parse_notes(markdown: string): ParsedNotes {
  const parser = new Parser() as Parser & { processInlines: InlinePass };
  const inline_pass = parser.processInlines;
  parser.processInlines = () => {};
  const blocks = children_of(parser.parse(markdown));
  const completed = new WeakSet<Node>();
  const complete = (block: Node) => {
    if (!completed.has(block)) {
      completed.add(block);
      inline_pass.call(parser, block);
    }
    return block;
  };
  return { blocks, complete };
}

export function render_release_notes(markdown: string, open: OpenLink): ReactNode {
  const notes = parse_notes(markdown);
  return notes.blocks.map((child, at) => render_node(notes.complete(child), at, 0, open));
}

/** Where each step of the shown blocks ends: after whole blocks of REVEAL_LINES source lines or more, and at the last block. */
function step_ends(blocks: readonly Node[]): number[] {
  const ends: number[] = [];
  let lines = 0;
  blocks.forEach((block, at) => {
    const [[first], [last]] = block.sourcepos;
    lines += last - first + 1;
    if (lines >= REVEAL_LINES || at === blocks.length - 1) {
      ends.push(at + 1);
      lines = 0;
    }
  });
  return ends;
}

/** Long notes are shown block by block as their end comes near, as the long lists are. */
export function ReleaseNotes({ notes }: { notes: string }) {
  const [error, setError] = useState<string | null>(null);
  const parsed = useMemo(() => parse_notes(notes), [notes]);
  const blocks = parsed.blocks;
  const ends = useMemo(() => step_ends(blocks), [blocks]);
  const revealed = useRevealedCount(ends.length, 1);
  const shown = revealed.count === 0 ? 0 : ends[revealed.count - 1];
  const open = (url: string) => {
    setError(null);
    open_url(url).catch((failure) => setError(failure_text(failure)));
  };
  return (
    <>
      <div className="update-notes update-markdown">
        {blocks.slice(0, shown).map((block, at) => render_node(parsed.complete(block), at, 0, open))}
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
