// Small text helpers for every screen. Markup is built with lit-html, which
// escapes every interpolated value; these helpers serve the few places that need
// escaped text outside a template (and document the escaping rule).

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

export function escapeAttribute(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

export function collapseWhitespace(text: string): string {
  return text.trim().replace(/\s+/g, " ");
}

// Shortens a text to a maximum length counted in UTF-16 code units, ending it with "...".
export function truncateText(text: string, max = 22): string {
  const collapsed = collapseWhitespace(text);
  if (collapsed.length <= max) return collapsed;
  if (max <= 3) return ".".repeat(Math.max(0, max));
  return `${collapsed.slice(0, max - 3).trimEnd()}...`;
}
