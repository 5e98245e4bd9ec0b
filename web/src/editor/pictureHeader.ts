import type { Size } from "../cropper/geometry";

// A picture file's size in pixels, read from its first bytes. Loading the whole
// file into an image element only to learn its size costs the page's thread
// seconds for a picture of hundreds of megabytes; the header is a few bytes away.
// PNG, JPEG (with the turn its Exif orientation asks for, as an image element
// shows it), GIF, WebP and BMP; anything else, or a header that does not hold
// together, gives null and the caller asks an image element.

const HEAD_BYTES = 256 * 1024;

export async function readPictureSize(file: Blob): Promise<Size | null> {
  const bytes = new DataView(await file.slice(0, HEAD_BYTES).arrayBuffer());
  try {
    return valid(pngSize(bytes) ?? jpegSize(bytes) ?? gifSize(bytes) ?? webpSize(bytes) ?? bmpSize(bytes));
  } catch {
    // A read past the bytes we have: a header cut short.
    return null;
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
