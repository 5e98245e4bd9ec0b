// The context menu's geometry as pure functions of its scope and the window, so the
// placement rules can be tested without a page.

export type MenuScope = "none" | "grid" | "item" | "calendar-list" | "calendar-item";

export const MENU = {
  rootWidth: 220,
  submenuWidth: 220,
  panelGap: 0,
  hoverBridge: 18,
  outerPad: 12,
  itemHeight: 48,
  itemGap: 7,
  panelPadding: 10,
  margin: 8,
  flipThreshold: 0.9,
  radius: 18,
} as const;

export function isAdaptiveScope(scope: MenuScope): boolean {
  return scope === "grid" || scope === "item";
}

export function panelHeight(items: number): number {
  return 2 * MENU.panelPadding + MENU.itemHeight * items + MENU.itemGap * Math.max(0, items - 1);
}

export interface MenuGeometry {
  flipLeft: boolean;
  left: number;
  top: number;
  rootHeight: number;
  submenuHeight: number;
  openWidth: number;
  closedWidth: number;
  openHeight: number;
  closedHeight: number;
  stepY: number;
  submenuLeft: number;
}

// Where the shell goes for a pointer position: the submenu opens to the left when
// less than 90% of its width fits right of the root panel.
export function menuGeometry(
  scope: MenuScope,
  rootItems: number,
  x: number,
  y: number,
  windowWidth: number,
): MenuGeometry {
  const adaptive = isAdaptiveScope(scope);
  const rootHeight = panelHeight(rootItems);
  const submenuHeight = adaptive ? panelHeight(3) : 0;
  const closedWidth = MENU.rootWidth + 2 * MENU.outerPad;
  const tentativeLeft = Math.max(MENU.margin, Math.min(x - MENU.outerPad, windowWidth - closedWidth - MENU.margin));
  const submenuStart = tentativeLeft + MENU.outerPad + MENU.rootWidth;
  const room = windowWidth - MENU.margin - submenuStart;
  const flipLeft = adaptive && room / MENU.submenuWidth < MENU.flipThreshold;
  const openWidth = flipLeft ? closedWidth : MENU.rootWidth + MENU.submenuWidth + MENU.panelGap + 2 * MENU.outerPad;
  return {
    flipLeft,
    left: Math.max(MENU.margin, Math.min(tentativeLeft, windowWidth - openWidth - MENU.margin)),
    top: Math.max(MENU.margin, y),
    rootHeight,
    submenuHeight,
    openWidth,
    closedWidth,
    openHeight: Math.max(rootHeight, submenuHeight) + 2 * MENU.outerPad,
    closedHeight: rootHeight + 2 * MENU.outerPad,
    stepY: MENU.outerPad + rootHeight,
    submenuLeft: flipLeft
      ? MENU.outerPad - MENU.submenuWidth - MENU.panelGap
      : MENU.outerPad + MENU.rootWidth + MENU.panelGap,
  };
}

// Keeps the rendered shell inside the window with the margin on every side.
export function clampMenuPosition(
  x: number,
  y: number,
  width: number,
  height: number,
  windowWidth: number,
  windowHeight: number,
): { left: number; top: number } | null {
  if (!Number.isFinite(x) || !Number.isFinite(y)) return null;
  const clamp = (value: number, max: number) => Math.min(Math.max(value, MENU.margin), Math.max(MENU.margin, max));
  return { left: clamp(x, windowWidth - width - MENU.margin), top: clamp(y, windowHeight - height - MENU.margin) };
}

// The submenu's top inside the shell: level with the root panel, or raised just
// enough to end above the window's bottom margin when the shell sits low (a grid's
// root panel is shorter than the submenu). Below the outer pad means it opens upwards.
export function submenuTop(g: MenuGeometry, shellTop: number, windowHeight: number): number {
  if (g.submenuHeight === 0) return MENU.outerPad;
  const lowest = windowHeight - MENU.margin - shellTop - g.submenuHeight;
  return Math.max(MENU.margin - shellTop, Math.min(MENU.outerPad, lowest));
}

// The outline drawn behind both panels while the submenu is open: the root column
// down to the step, the submenu column down to the full height.
export function menuShapeDataUrl(g: MenuGeometry): string {
  const w = g.openWidth;
  const h = g.openHeight;
  const r = Math.max(8, Math.min(MENU.radius, Math.min(w, h) / 3));
  const split = Math.min(Math.max(MENU.outerPad + MENU.rootWidth, MENU.radius), w - MENU.radius);
  const step = Math.min(g.stepY + MENU.outerPad, h);
  let d: string;
  if (g.flipLeft) {
    d = `M${r} 0H${w - r}Q${w} 0 ${w} ${r}V${h - r}Q${w} ${h} ${w - r} ${h}H${r}Q0 ${h} 0 ${h - r}V${r}Q0 0 ${r} 0Z`;
  } else {
    d =
      `M${r} 0H${w - r}Q${w} 0 ${w} ${r}V${h - r}Q${w} ${h} ${w - r} ${h}H${split + r}Q${split} ${h} ${split} ${h - r}` +
      `V${Math.min(step + r, h - r)}Q${split} ${step} ${split - r} ${step}H${r}Q0 ${step} 0 ${step - r}V${r}Q0 0 ${r} 0Z`;
  }
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">` +
    `<path d="${d}" fill="rgba(15,18,26,0.36)" stroke="rgba(255,255,255,0.12)" stroke-width="1.25"/>` +
    `<path d="${d}" fill="none" stroke="rgba(255,255,255,0.04)" stroke-width="2.4"/></svg>`;
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
}

// The shell's style properties, set through the CSSOM (the page refuses inline style markup).
export function menuStyleProperties(g: MenuGeometry): Record<string, string> {
  return {
    left: `${g.left}px`,
    top: `${g.top}px`,
    "--ctx-root-width": `${MENU.rootWidth}px`,
    "--ctx-submenu-width": `${MENU.submenuWidth}px`,
    "--ctx-shell-open-width": `${g.openWidth}px`,
    "--ctx-shell-closed-width": `${g.closedWidth}px`,
    "--ctx-shell-open-height": `${g.openHeight}px`,
    "--ctx-shell-closed-height": `${g.closedHeight}px`,
    "--ctx-step-y": `${g.stepY}px`,
    "--ctx-root-left": `${MENU.outerPad}px`,
    "--ctx-submenu-left": `${g.submenuLeft}px`,
    "--ctx-outer-pad": `${MENU.outerPad}px`,
    "--ctx-hover-bridge": `${MENU.hoverBridge}px`,
    "--ctx-shell-shape": menuShapeDataUrl(g),
  };
}
