// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import {
  clearImageUrlCaches,
  isLocalFilePath,
  normalizeFilePath,
  parseImageFingerprint,
  resolveImageSource,
} from "../src/images";

const FP = "0123456789abcdef".repeat(4);
const FALLBACK = "/assets/pet.svg";

function withHost() {
  (globalThis as unknown as { window: unknown }).window = {
    __BRIVANTA_DESKTOP__: true,
    __brivanta__: {
      invoke: async () => null,
      transformCallback: () => 0,
      unregisterCallback: () => {},
      convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
    },
  };
}

afterEach(() => {
  delete (globalThis as unknown as { window?: unknown }).window;
  clearImageUrlCaches();
});

describe("image source parsing", () => {
  it.each([
    [`imgfp:${FP}`, FP],
    [`  imgfp: ${FP.toUpperCase()} `, FP],
    [`imgfp:${FP.slice(1)}`, null],
    [`imgfp:${FP.slice(1)}g`, null],
    [FP, null],
  ])("fingerprint of %j", (text, expected) => expect(parseImageFingerprint(text)).toBe(expected));

  it.each([
    ["/home/u/a.png", true],
    ["C:\\Pictures\\a.png", true],
    ["file:///tmp/a.png", true],
    ["\\\\server\\share\\a.png", true],
    ["https://example.com/a.png", false],
    ["data:image/png;base64,AA", false],
    ["asset://localhost/%2Fa", false],
    ["APP://localhost/x", false],
    ["relative/a.png", false],
    ["   ", false],
  ])("isLocalFilePath(%j) is %s", (text, expected) => expect(isLocalFilePath(text)).toBe(expected));

  it.each([
    ["file:///C:/My%20Pictures/a%2520b.png", "C:/My Pictures/a b.png"],
    ["file://server/share/a.png", "//server/share/a.png"],
    ["\\\\?\\C:\\x\\y.png", "C:/x/y.png"],
    ["/C:\\x.png", "C:/x.png"],
  ])("normalizeFilePath(%j)", (text, expected) => expect(normalizeFilePath(text)).toBe(expected));
});

describe("resolveImageSource", () => {
  it("serves stored pictures through the desktop host's local-file URLs", () => {
    withHost();
    expect(resolveImageSource(`imgfp:${FP}`, FALLBACK, { [FP]: "/data/brivanta/images/01/23/x.png" })).toEqual({
      src: "asset://localhost/%2Fdata%2Fbrivanta%2Fimages%2F01%2F23%2Fx.png",
      filePath: "/data/brivanta/images/01/23/x.png",
      fingerprint: FP,
    });
  });

  it("falls back for a fingerprint without an index entry and for an empty source", () => {
    withHost();
    expect(resolveImageSource(`imgfp:${FP}`, FALLBACK, {})).toEqual({ src: FALLBACK, filePath: "", fingerprint: FP });
    expect(resolveImageSource("", FALLBACK, {}).src).toBe(FALLBACK);
    expect(resolveImageSource("imgfp:bad", FALLBACK, {}).src).toBe("imgfp:bad");
  });

  it("keeps web URLs unchanged", () => {
    withHost();
    expect(resolveImageSource("https://example.com/a.png", FALLBACK, {})).toEqual({
      src: "https://example.com/a.png",
      filePath: "",
      fingerprint: null,
    });
  });

  it("tries the forward-slash form of a drive path first, then the back-slash form", async () => {
    withHost();
    const { localFileUrlCandidates } = await import("../src/images");
    const resolved = resolveImageSource("C:\\Pictures\\a b.png", FALLBACK, {});
    expect(resolved.filePath).toBe("C:/Pictures/a b.png");
    expect(localFileUrlCandidates(resolved.filePath)).toEqual([
      `asset://localhost/${encodeURIComponent("C:/Pictures/a b.png")}`,
      `asset://localhost/${encodeURIComponent("C:\\Pictures\\a b.png")}`,
    ]);
    expect(resolved.src).toBe(`asset://localhost/${encodeURIComponent("C:/Pictures/a b.png")}`);
  });

  it("uses file URLs outside the desktop application", () => {
    expect(resolveImageSource("/home/u/a b.png", FALLBACK, {}).src).toBe("file:///home/u/a%20b.png");
  });
});

describe("picture fallbacks", () => {
  it("start over when the page gives a picture a new source after a failed one", async () => {
    const { bindImageFallbacks } = await import("../src/images");
    const root = document.createElement("div");
    root.innerHTML = `<img src="imgfp-broken.png" data-fallback-src="${FALLBACK}" data-default-image="0" />`;
    const img = root.querySelector("img")!;
    bindImageFallbacks(root);
    img.dispatchEvent(new Event("error"));
    expect(img.getAttribute("src")).toBe(FALLBACK);
    expect(img.classList.contains("is-default")).toBe(true);
    // The page draws the card again with a new picture, which loads.
    img.setAttribute("src", "data:image/png;base64,AAAA");
    img.dispatchEvent(new Event("load"));
    expect(img.classList.contains("is-default")).toBe(false);
    expect(img.dataset.defaultImage).toBe("0");
    // A later failure of the new picture falls back again.
    img.setAttribute("src", "https://example.com/gone.png");
    img.dispatchEvent(new Event("error"));
    expect(img.getAttribute("src")).toBe(FALLBACK);
    expect(img.dataset.defaultImage).toBe("1");
  });
});
