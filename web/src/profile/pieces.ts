import { html, nothing, svg, type SVGTemplateResult, type TemplateResult } from "lit-html";
import type { CatalogUiState } from "../catalog/state";
import type { CatalogNode } from "../catalog/types";
import { translate } from "../i18n/translate";
import { DEFAULT_IMAGE_BY_KIND, resolveImageSource } from "../images";
import { styleProps } from "../views/styleProps";

// Small pieces the profile's gate, cards and dialogs share: icons, the avatar, an
// item's title and picture, and the section's header.

const icon = (paths: SVGTemplateResult, size = 34) =>
  html`<svg
    width=${size}
    height=${size}
    viewBox="0 0 24 24"
    fill="none"
    stroke="currentColor"
    stroke-width="1.4"
    stroke-linecap="round"
    stroke-linejoin="round"
    aria-hidden="true"
  >
    ${paths}
  </svg>`;

export const globeIcon = () =>
  icon(
    svg`<circle cx="12" cy="12" r="9"></circle><path d="M3 12h18"></path><path d="M12 3c2.6 2.5 4 5.6 4 9s-1.4 6.5-4 9c-2.6-2.5-4-5.6-4-9s1.4-6.5 4-9z"></path>`,
  );
export const lockIcon = () =>
  icon(
    svg`<rect x="5" y="10.5" width="14" height="10" rx="2.5"></rect><path d="M8 10.5V7.5a4 4 0 0 1 8 0v3"></path><path d="M12 14.5v2.5"></path>`,
  );
export const pencilIcon = () =>
  icon(svg`<path d="M4 20h4L19 9a2.1 2.1 0 0 0-4-4L4 16v4z"></path><path d="M13.5 6.5l4 4"></path>`, 14);
export const exitIcon = () =>
  icon(
    svg`<path d="M14 4h4a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2h-4"></path><path d="M10 16l-4-4 4-4"></path><path d="M6 12h10"></path>`,
    16,
  );
export const personPencilIcon = () =>
  icon(
    svg`<circle cx="10" cy="8" r="3.5"></circle><path d="M3.5 20c.6-3.6 3.2-5.5 6.5-5.5 1.2 0 2.3.2 3.2.7"></path><path d="M15 20h2l4.5-4.5a1.4 1.4 0 0 0-2-2L15 18v2z"></path>`,
    22,
  );

// The streak's fire, drawn rather than typed: the window may have no colour emoji font.
export const flameIcon = () =>
  html`<svg width="22" height="22" viewBox="0 0 24 24" aria-hidden="true">
    <path
      fill="#f97316"
      d="M12 2.5c.6 3.2 3 5 4.6 7.2A7.3 7.3 0 0 1 12 21.5a7 7 0 0 1-7-7c0-2.6 1.3-4.6 3.2-6.3-.1 1.8.5 3.3 1.9 4.1C9.6 8.4 10.6 5 12 2.5z"
    ></path>
    <path
      fill="#fde047"
      d="M12 12.2c.4 1.6 2.6 2.7 2.6 5a2.6 2.6 0 0 1-5.2 0c0-1.5.9-2.3 1.6-3.1.4-.5.8-1.1 1-1.9z"
    ></path>
  </svg>`;

export const googleMark = () =>
  html`<svg width="18" height="18" viewBox="0 0 48 48" aria-hidden="true">
    <path
      fill="#EA4335"
      d="M24 9.5c3.5 0 6.6 1.2 9.1 3.6l6.8-6.8C35.8 2.5 30.3 0 24 0 14.6 0 6.6 5.4 2.7 13.3l7.9 6.1C12.5 13.6 17.8 9.5 24 9.5z"
    ></path>
    <path
      fill="#4285F4"
      d="M46.1 24.5c0-1.6-.1-3.1-.4-4.5H24v9h12.4c-.5 2.9-2.2 5.3-4.6 6.9l7.4 5.7c4.3-4 6.9-9.9 6.9-17.1z"
    ></path>
    <path
      fill="#FBBC05"
      d="M10.5 28.6c-.5-1.4-.8-2.9-.8-4.6s.3-3.2.8-4.6l-7.9-6.1C1 16.6 0 20.2 0 24s1 7.4 2.7 10.7l7.8-6.1z"
    ></path>
    <path
      fill="#34A853"
      d="M24 48c6.5 0 11.9-2.1 15.9-5.8l-7.4-5.7c-2.1 1.4-4.8 2.3-8.5 2.3-6.2 0-11.5-4.1-13.4-9.9l-7.9 6.1C6.6 42.6 14.6 48 24 48z"
    ></path>
  </svg>`;

export function tierClass(tier: string): string {
  return tier.toLowerCase().replace(/[^a-z0-9-]/g, "");
}

export function renderAvatar(
  hue: number,
  initials: string,
  size: "lg" | "sm",
  picture: string | null = null,
): TemplateResult {
  return html`<div
    class="profile-avatar profile-avatar--${size}"
    ${styleProps({ "--avatar-hue": String(hue) })}
    aria-hidden="true"
  >
    ${
      picture
        ? html`<img class="profile-avatar__img" src=${picture} alt="" />`
        : html`<span class="profile-avatar__initials">${[...initials].slice(0, 2).join("").toUpperCase()}</span>`
    }
  </div>`;
}

export function itemTitle(catalog: CatalogUiState, node: CatalogNode): string {
  return node.title || catalog.detailsById[node.id]?.name || "";
}

export function itemPicture(catalog: CatalogUiState, node: CatalogNode, className: string): TemplateResult {
  const fallback = DEFAULT_IMAGE_BY_KIND[node.kind] ?? "";
  const image = resolveImageSource(node.imageSrc, fallback, catalog.imagePathByFingerprint);
  return html`<img
    class=${className}
    src=${image.src}
    alt=${itemTitle(catalog, node)}
    loading="lazy"
    decoding="async"
    draggable="false"
    data-kind=${node.kind}
    data-default-image=${image.src === fallback ? "1" : "0"}
    data-fallback-src=${fallback}
    data-image-path=${image.filePath !== "" ? image.filePath : nothing}
  />`;
}

export const profileHeader = () =>
  html`<header class="main__header"><h1 class="title">${translate("profile.title")}</h1></header>`;
