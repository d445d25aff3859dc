import type { ReactNode, SVGProps } from "react";

export type GlyphProps = SVGProps<SVGSVGElement>;

const ACCENT = "#00ff66";

/** The common frame: a 24×24 line drawing at 1em, stroked in the text colour, hidden from assistive technology. */
export function Glyph({ children, className, ...rest }: GlyphProps & { children?: ReactNode }) {
  return (
    <svg
      viewBox="0 0 24 24"
      width="1em"
      height="1em"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      {...rest}
      className={className ? `ui-icon ${className}` : "ui-icon"}
    >
      {children}
    </svg>
  );
}

const Dot = ({ cx, cy, r = 1.6 }: { cx: number; cy: number; r?: number }) => <circle cx={cx} cy={cy} r={r} fill={ACCENT} stroke="none" />;
const Bar = ({ d }: { d: string }) => <path d={d} stroke={ACCENT} />;

export const ChevronDownGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <path d="M6 9l6 6 6-6" />
  </Glyph>
);
export const ChevronRightGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <path d="M9 6l6 6-6 6" />
  </Glyph>
);
export const CloseGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <path d="M6 6l12 12M18 6L6 18" />
  </Glyph>
);
export const FolderGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <path d="M3 7.5A1.5 1.5 0 0 1 4.5 6H9l2 2h8.5A1.5 1.5 0 0 1 21 9.5v8a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z" />
    <Dot cx={17} cy={14} />
  </Glyph>
);
export const BriefcaseGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <rect x="3" y="7" width="18" height="13" rx="1.5" />
    <path d="M9 7V5.5A1.5 1.5 0 0 1 10.5 4h3A1.5 1.5 0 0 1 15 5.5V7" />
    <Bar d="M3 12.5h18" />
  </Glyph>
);
export const MonitorGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <rect x="3" y="4" width="18" height="12" rx="1.5" />
    <path d="M9 20h6M12 16v4" />
    <Dot cx={17.5} cy={12.5} />
  </Glyph>
);
export const TeamGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <circle cx="9" cy="8" r="3" />
    <path d="M3.5 19a5.5 5.5 0 0 1 11 0" />
    <circle cx="16.5" cy="9" r="2.5" />
    <path d="M16 14a4.5 4.5 0 0 1 4.5 5" />
    <Dot cx={20} cy={5} />
  </Glyph>
);
export const LockGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <rect x="5" y="10.5" width="14" height="10" rx="1.5" />
    <path d="M8 10.5V7.5a4 4 0 0 1 8 0v3" />
    <Dot cx={12} cy={15.5} />
  </Glyph>
);
export const HelpGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <circle cx="12" cy="12" r="9" />
    <path d="M9.5 9.5a2.5 2.5 0 0 1 4.9.7c0 1.8-2.4 2.1-2.4 3.8" />
    <Dot cx={12} cy={17} r={1.2} />
  </Glyph>
);
export const AuthSourceGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <rect x="5" y="10.5" width="14" height="10" rx="1.5" />
    <path d="M8 10.5V7.5a4 4 0 0 1 8 0v3" />
    <Bar d="M9 15.5h6" />
  </Glyph>
);
export const ExternalLinkGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <path d="M13 5H6.5A1.5 1.5 0 0 0 5 6.5v11A1.5 1.5 0 0 0 6.5 19h11a1.5 1.5 0 0 0 1.5-1.5V11" />
    <Bar d="M14 4h6v6M20 4l-9 9" />
  </Glyph>
);
export const RefreshGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <path d="M20 12a8 8 0 1 1-2.34-5.66" />
    <path d="M20 4v4h-4" />
    <Dot cx={12} cy={12} />
  </Glyph>
);
export const MoreGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <circle cx="5.5" cy="12" r="1" />
    <circle cx="12" cy="12" r="1" />
    <circle cx="18.5" cy="12" r="1" />
  </Glyph>
);
export const HomeGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <path d="M4 11l8-7 8 7" />
    <path d="M6 9.5V20h12V9.5" />
    <Dot cx={12} cy={15} />
  </Glyph>
);
export const GlobeGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <circle cx="12" cy="12" r="9" />
    <path d="M3 12h18M12 3c2.5 2.5 3.5 5.5 3.5 9s-1 6.5-3.5 9c-2.5-2.5-3.5-5.5-3.5-9s1-6.5 3.5-9z" />
    <Dot cx={18} cy={6} />
  </Glyph>
);
export const ArrowsGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <path d="M4 8h14l-3-3M20 16H6l3 3" />
    <Dot cx={12} cy={12} />
  </Glyph>
);
export const HashGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <path d="M9 4L7 20M17 4l-2 16M4.5 9h16M3.5 15h16" />
    <Dot cx={12} cy={12} />
  </Glyph>
);
export const IdGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <rect x="3" y="5" width="18" height="14" rx="1.5" />
    <path d="M7 10h6M7 14h4" />
    <Dot cx={17} cy={12} />
  </Glyph>
);
export const BracesGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <path d="M8 4c-2 0-2.5 1-2.5 3v2.5C5.5 11 4.5 12 3.5 12c1 0 2 1 2 2.5V17c0 2 .5 3 2.5 3M16 4c2 0 2.5 1 2.5 3v2.5c0 1.5 1 2.5 2 2.5-1 0-2 1-2 2.5V17c0 2-.5 3-2.5 3" />
    <Dot cx={12} cy={12} />
  </Glyph>
);
export const ShieldGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <path d="M12 3l7 3v5.5c0 4.5-3 8-7 9.5-4-1.5-7-5-7-9.5V6z" />
    <Dot cx={12} cy={11.5} />
  </Glyph>
);
export const CopyGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <rect x="8" y="8" width="12" height="12" rx="1.5" />
    <path d="M16 8V5.5A1.5 1.5 0 0 0 14.5 4h-9A1.5 1.5 0 0 0 4 5.5v9A1.5 1.5 0 0 0 5.5 16H8" />
    <Dot cx={14} cy={14} />
  </Glyph>
);

// Small outline icons of the account rows and forms: 14 pixels, stroke width 2.
const small = (p: GlyphProps): GlyphProps => ({ width: 14, height: 14, strokeWidth: 2, ...p });
export const PencilGlyph = (p: GlyphProps) => (
  <Glyph {...small(p)}>
    <path d="M4 20h4L19 9l-4-4L4 16v4z" />
    <path d="M13.5 6.5l4 4" />
  </Glyph>
);
export const BinGlyph = (p: GlyphProps) => (
  <Glyph {...small(p)}>
    <path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13" />
    <path d="M10 11v6M14 11v6" />
  </Glyph>
);
export const EyeGlyph = (p: GlyphProps) => (
  <Glyph {...small(p)}>
    <path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z" />
    <circle cx="12" cy="12" r="3" />
  </Glyph>
);
export const EyeOffGlyph = (p: GlyphProps) => (
  <Glyph {...small(p)}>
    <path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z" />
    <circle cx="12" cy="12" r="3" />
    <path d="M4 4l16 16" />
  </Glyph>
);
export const PlugGlyph = (p: GlyphProps) => (
  <Glyph {...small(p)}>
    <path d="M9 3v5M15 3v5M6 8h12v3a6 6 0 0 1-12 0V8z" />
    <path d="M12 17v4" />
  </Glyph>
);
