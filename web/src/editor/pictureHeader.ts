import type { Size } from "../cropper/geometry";

// A picture file's size in pixels, read from its first bytes. Loading the whole
// file into an image element only to learn its size costs the page's thread
// seconds for a picture of hundreds of megabytes; the header is a few bytes away.
// PNG, JPEG (with the turn its Exif orientation asks for, as an image element
// shows it), GIF, WebP and BMP; anything else, or a header that does not hold
// together, gives null and the caller asks an image element.

const HEAD_BYTES = 256 * 1024;

export async function readPictureSize(file: Blob): Promise<Size | null> {
  const size = await headerSize(file);
  return size === "cut" ? null : size;
}

// The size the header gives, or "cut" when the whole file was read and its header
// stops before the size (a picture cut short in its first bytes).
async function headerSize(file: Blob): Promise<Size | "cut" | null> {
  const bytes = new DataView(await file.slice(0, HEAD_BYTES).arrayBuffer());
  try {
    return valid(pngSize(bytes) ?? jpegSize(bytes) ?? gifSize(bytes) ?? webpSize(bytes) ?? bmpSize(bytes));
  } catch {
    // A read past the bytes we have: a header cut short, or one longer than the
    // bytes read, which the image element then reads.
    return file.size <= HEAD_BYTES ? "cut" : null;
  }
}

// The file's size in pixels when it is a picture; a text file named .png or random
// bytes are not. The header gives it for the usual formats; for others an image
// element reads it (which loads the whole file), nothing is painted.
export async function probePicture(file: Blob): Promise<Size | null> {
  return (await readPictureSize(file)) ?? loadedSize(file);
}

function loadedSize(file: Blob): Promise<Size | null> {
  const url = URL.createObjectURL(file);
  return new Promise<Size | null>((resolve) => {
    const image = new Image();
    image.decoding = "async";
    image.onload = () =>
      resolve(
        image.naturalWidth > 0 && image.naturalHeight > 0
          ? { width: image.naturalWidth, height: image.naturalHeight }
          : null,
      );
    image.onerror = () => resolve(null);
    image.src = url;
  }).finally(() => URL.revokeObjectURL(url));
}

// Why a chosen file opens no cropper: it holds no picture, or a picture whose file
// stops before the picture's end (a download that stopped, a copy cut short).
export type PictureRefusal = "notPicture" | "incomplete";

// What each picture input says of a refused file.
export const PICTURE_REFUSAL_TEXT_KEYS: Readonly<Record<PictureRefusal, string>> = {
  notPicture: "modal.pictureNotImage",
  incomplete: "modal.pictureIncomplete",
};

// The file's size in pixels when it is a picture that holds all of its data, else
// why not. The one check every picture input makes before its cropper opens: the
// page's image decoder shows a cut JPEG or PNG all the same, its missing rows
// black or grey, with no error to tell.
export async function checkWholePicture(file: Blob): Promise<Size | PictureRefusal> {
  const header = await headerSize(file);
  if (header === "cut") return "incomplete";
  const size = header ?? (await loadedSize(file));
  if (!size) return "notPicture";
  return (await isWholePicture(file)) ? size : "incomplete";
}

// The file's size in pixels when it is a whole picture, else null.
export async function probeWholePicture(file: Blob): Promise<Size | null> {
  const checked = await checkWholePicture(file);
  return typeof checked === "string" ? null : checked;
}

export function readFileAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : "");
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

// Reads a chosen file as a data URL when it is a whole picture that decodes, else
// says why not.
export async function readWholePicture(file: Blob): Promise<{ dataUrl: string } | { refusal: PictureRefusal }> {
  const checked = await checkWholePicture(file);
  if (typeof checked === "string") return { refusal: checked };
  const dataUrl = await readFileAsDataUrl(file);
  return /^data:image\//i.test(dataUrl.trim()) && (await decodes(dataUrl)) ? { dataUrl } : { refusal: "notPicture" };
}

const TAIL_STEP = 1024 * 1024;

// Whether the file's own structure reaches its end: the JPEG's end-of-image marker
// after its first scan, the PNG's IEND chunk, the GIF's trailer, the WebP's and the
// BMP's declared length. Data after the end (some cameras append a video) is
// allowed. A format it does not know passes.
export async function isWholePicture(file: Blob): Promise<boolean> {
  const head = new DataView(await file.slice(0, HEAD_BYTES).arrayBuffer());
  try {
    if (startsWith(head, 0, "\x89PNG\r\n\x1a\n")) return (await lastIndexOf(file, PNG_END, 8)) >= 0;
    if (head.byteLength >= 4 && head.getUint16(0) === 0xffd8) {
      const scan = jpegScanStart(head);
      // The whole file read and no scan in it: the picture's data never came.
      if (scan < 0 && file.size <= HEAD_BYTES) return false;
      return (await lastIndexOf(file, JPEG_END, Math.max(scan, 2))) >= 0;
    }
    if (startsWith(head, 0, "GIF87a") || startsWith(head, 0, "GIF89a")) {
      return gifIsWhole(new Uint8Array(await file.arrayBuffer()));
    }
    if (startsWith(head, 0, "RIFF") && startsWith(head, 8, "WEBP")) return file.size >= head.getUint32(4, true) + 8;
    if (startsWith(head, 0, "BM")) return file.size >= bmpLength(head);
  } catch {
    // A header cut short.
    return false;
  }
  return true;
}

const PNG_END = [0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82];
const JPEG_END = [0xff, 0xd9];

// The last place at or after `from` where the bytes stand, read backwards from the
// file's end a step at a time (a whole picture finds them in its last bytes); -1
// when they are not there.
async function lastIndexOf(file: Blob, wanted: readonly number[], from: number): Promise<number> {
  let end = file.size;
  while (end - from >= wanted.length) {
    const start = Math.max(from, end - TAIL_STEP);
    const bytes = new Uint8Array(await file.slice(start, end).arrayBuffer());
    for (let at = bytes.length - wanted.length; at >= 0; at--) {
      let found = true;
      for (let i = 0; i < wanted.length && found; i++) found = bytes[at + i] === wanted[i];
      if (found) return start + at;
    }
    if (start === from) break;
    // The next step overlaps by the length of the bytes less one.
    end = start + wanted.length - 1;
  }
  return -1;
}

// Where a JPEG's first scan starts: an end marker before it belongs to a thumbnail
// in the Exif block. -1 when the segments before the scan pass the bytes read, 2
// when they do not hold together.
function jpegScanStart(bytes: DataView): number {
  let at = 2;
  while (at + 4 <= bytes.byteLength) {
    if (bytes.getUint8(at) !== 0xff) return 2;
    const marker = bytes.getUint8(at + 1);
    if (marker === 0xff) {
      at += 1;
      continue;
    }
    if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    if (marker === 0xda) return at;
    at += 2 + bytes.getUint16(at + 2);
  }
  return -1;
}

// A GIF's blocks, each skipped by its own lengths, up to the trailer.
function gifIsWhole(bytes: Uint8Array): boolean {
  const colourTable = (flags: number) => (flags & 0x80 ? 3 * 2 ** ((flags & 7) + 1) : 0);
  let at = 13 + colourTable(bytes[10] ?? 0);
  const skipSubBlocks = (): boolean => {
    for (;;) {
      if (at >= bytes.length) return false;
      const length = bytes[at]!;
      at += 1 + length;
      if (length === 0) return true;
    }
  };
  for (;;) {
    const block = bytes[at];
    if (block === 0x3b) return true;
    if (block === 0x21) at += 2;
    else if (block === 0x2c) at += 10 + colourTable(bytes[at + 9] ?? 0) + 1;
    else return false;
    if (!skipSubBlocks()) return false;
  }
}

// The bytes a BMP needs: its pixel rows after the offset, or the compressed size it declares.
function bmpLength(bytes: DataView): number {
  const offset = bytes.getUint32(10, true);
  const core = bytes.getUint32(14, true) === 12;
  const width = core ? bytes.getUint16(18, true) : Math.abs(bytes.getInt32(18, true));
  const height = core ? bytes.getUint16(20, true) : Math.abs(bytes.getInt32(22, true));
  const bits = bytes.getUint16(core ? 24 : 28, true);
  const compression = core ? 0 : bytes.getUint32(30, true);
  if (compression === 0 || compression === 3 || compression === 6) {
    return offset + Math.floor((width * bits + 31) / 32) * 4 * height;
  }
  return offset + (core ? 0 : bytes.getUint32(34, true));
}

// Whether a picture's address decodes: a file whose header reads well can still
// hold no picture after it.
export function decodes(url: string): Promise<boolean> {
  const image = new Image();
  image.src = url;
  return image.decode().then(
    () => image.naturalWidth > 0 && image.naturalHeight > 0,
    () => false,
  );
}

function valid(size: Size | null): Size | null {
  return size && size.width > 0 && size.height > 0 ? size : null;
}

function startsWith(bytes: DataView, offset: number, text: string): boolean {
  if (bytes.byteLength < offset + text.length) return false;
  for (let i = 0; i < text.length; i++) if (bytes.getUint8(offset + i) !== text.charCodeAt(i)) return false;
  return true;
}

function pngSize(bytes: DataView): Size | null {
  if (!startsWith(bytes, 0, "\x89PNG\r\n\x1a\n") || !startsWith(bytes, 12, "IHDR")) return null;
  return { width: bytes.getUint32(16), height: bytes.getUint32(20) };
}

function gifSize(bytes: DataView): Size | null {
  if (!startsWith(bytes, 0, "GIF87a") && !startsWith(bytes, 0, "GIF89a")) return null;
  return { width: bytes.getUint16(6, true), height: bytes.getUint16(8, true) };
}

function bmpSize(bytes: DataView): Size | null {
  if (!startsWith(bytes, 0, "BM")) return null;
  if (bytes.getUint32(14, true) === 12) return { width: bytes.getUint16(18, true), height: bytes.getUint16(20, true) };
  return { width: Math.abs(bytes.getInt32(18, true)), height: Math.abs(bytes.getInt32(22, true)) };
}

function webpSize(bytes: DataView): Size | null {
  if (!startsWith(bytes, 0, "RIFF") || !startsWith(bytes, 8, "WEBP")) return null;
  if (startsWith(bytes, 12, "VP8 "))
    return { width: bytes.getUint16(26, true) & 0x3fff, height: bytes.getUint16(28, true) & 0x3fff };
  if (startsWith(bytes, 12, "VP8L")) {
    const bits = bytes.getUint32(21, true);
    return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  if (startsWith(bytes, 12, "VP8X")) {
    const u24 = (at: number) => bytes.getUint16(at, true) | (bytes.getUint8(at + 2) << 16);
    return { width: u24(24) + 1, height: u24(27) + 1 };
  }
  return null;
}

// Start-of-frame markers: every one but the DHT (C4), JPG (C8) and DAC (CC).
function isStartOfFrame(marker: number): boolean {
  return marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
}

function jpegSize(bytes: DataView): Size | null {
  if (bytes.byteLength < 4 || bytes.getUint16(0) !== 0xffd8) return null;
  let turned = false;
  let at = 2;
  for (;;) {
    if (bytes.getUint8(at) !== 0xff) return null;
    let marker = bytes.getUint8(at + 1);
    while (marker === 0xff) marker = bytes.getUint8(++at + 1);
    if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    if (marker === 0xd9 || marker === 0xda) return null;
    const length = bytes.getUint16(at + 2);
    if (length < 2) return null;
    if (isStartOfFrame(marker)) {
      const height = bytes.getUint16(at + 5);
      const width = bytes.getUint16(at + 7);
      return turned ? { width: height, height: width } : { width, height };
    }
    if (marker === 0xe1 && startsWith(bytes, at + 4, "Exif\0\0")) turned = exifOrientation(bytes, at + 10) >= 5;
    at += 2 + length;
  }
}

// The Exif orientation (1-8) of the TIFF block at `tiff`; 1 when it has none.
function exifOrientation(bytes: DataView, tiff: number): number {
  const little = startsWith(bytes, tiff, "II");
  if (!little && !startsWith(bytes, tiff, "MM")) return 1;
  const ifd = tiff + bytes.getUint32(tiff + 4, little);
  const entries = bytes.getUint16(ifd, little);
  for (let i = 0; i < entries; i++) {
    const entry = ifd + 2 + i * 12;
    if (bytes.getUint16(entry, little) === 0x0112) return bytes.getUint16(entry + 8, little);
  }
  return 1;
}
