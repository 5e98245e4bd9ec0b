// The render registry: one full renderer and the partial renderers through which
// every view redraws. Markup is lit-html, so a redraw only touches what changed and
// keeps the focus and caret of fields that stay on the page.

import { bootScreenCovers } from "./boot";

type Renderer = () => void;

export type PartialRenderer =
  | "renderModalLayer"
  | "renderCard"
  | "renderCardsLayer"
  | "renderDialogLayers"
  | "renderNotificationConfirmLayer"
  | "renderBackendErrorLayer"
  | "renderNotificationsLayer";

let fullRenderer: Renderer | null = null;

// Runs the callback on the next animation frame. Frames stop while the web view is
// hidden or its compositor stalls; a timer then stands in so that the page's state
// and its markup never drift apart.
export function nextFrame(callback: () => void, fallbackMs = 100): void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    callback();
  };
  const timer = setTimeout(run, fallbackMs);
  requestAnimationFrame(run);
}

// Resolves in a task of its own once the next frame has been painted: work that can
// wait starts there, so that the frame showing what changed has the page to itself.
export function afterPaint(): Promise<void> {
  return new Promise((resume) => nextFrame(() => setTimeout(resume, 0)));
}

const partials = new Map<PartialRenderer, (arg?: string) => void>();
let renderPending = false;

export function registerFullRenderer(renderer: Renderer): void {
  fullRenderer = renderer;
}

export function registerPartialRenderer(name: PartialRenderer, renderer: (arg?: string) => void): void {
  partials.set(name, renderer);
}

// Work that runs after every draw of the page, in the order the page's start-up
// registered it: screens bind what lit-html cannot (measured placement, observers,
// pictures' fallbacks) without the module that draws knowing them.
const afterDrawSteps: ((root: HTMLElement) => void)[] = [];

export function registerAfterDraw(step: (root: HTMLElement) => void): void {
  if (!afterDrawSteps.includes(step)) afterDrawSteps.push(step);
}

export function runAfterDraw(root: HTMLElement): void {
  for (const step of afterDrawSteps) step(root);
}

// How a media card opens on a click: its episode counter or its editor. The screen
// that opens cards registers itself at start-up; until then a click does nothing.
export type CardOpening = "counter" | "edit";
let cardOpener: ((id: string, opening: CardOpening) => void) | null = null;

export function registerCardOpener(opener: (id: string, opening: CardOpening) => void): void {
  cardOpener = opener;
}

export function openCard(id: string, opening: CardOpening): void {
  cardOpener?.(id, opening);
}

export function renderApp(): void {
  fullRenderer?.();
}

// Asks for one full render on the next animation frame; further requests before that
// frame are absorbed by it.
export function requestRender(): void {
  if (!fullRenderer || renderPending) return;
  renderPending = true;
  nextFrame(() => {
    renderPending = false;
    fullRenderer?.();
  });
}

function callPartial(name: PartialRenderer, arg?: string, quietWhenMissing = false): void {
  const renderer = partials.get(name);
  if (renderer) renderer(arg);
  else if (!quietWhenMissing) requestRender();
}

export const renderModalLayer = () => callPartial("renderModalLayer", undefined, true);
export const renderCard = (id: string) => {
  if (id !== "") callPartial("renderCard", id, true);
};
export const renderCardsLayer = () => callPartial("renderCardsLayer");
export const renderDialogLayers = () => callPartial("renderDialogLayers");
export const renderNotificationConfirmLayer = () => callPartial("renderNotificationConfirmLayer");
export const renderBackendErrorLayer = () => callPartial("renderBackendErrorLayer");
export const renderNotificationsLayer = () => callPartial("renderNotificationsLayer");

// Entering animations: the pre-enter class now, the entering class on the next frame.
// Under the boot screen nobody would see one, and a block animated there (the empty
// grid of the first render) has the renderer repaint it under the whole boot screen
// at every frame while the start-up's answers are parsed: the block stays in place.
export function playEntering(element: Element | null, name: string, removeAfterMs?: number): void {
  if (!element || bootScreenCovers()) return;
  element.classList.remove(`${name}--entering`);
  element.classList.add(`${name}--pre-enter`);
  nextFrame(() => {
    element.classList.remove(`${name}--pre-enter`);
    element.classList.add(`${name}--entering`);
    if (removeAfterMs !== undefined) setTimeout(() => element.classList.remove(`${name}--entering`), removeAfterMs);
  });
}
