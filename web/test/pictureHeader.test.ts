import { describe, expect, it } from "vitest";
import { readPictureSize } from "../src/editor/pictureHeader";

const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));
const be16 = (n: number) => [n >> 8, n & 0xff];
const be32 = (n: number) => [(n >>> 24) & 0xff, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
const le16 = (n: number) => [n & 0xff, n >> 8];
const le32 = (n: number) => [n & 0xff, (n >> 8) & 0xff, (n >> 16) & 0xff, (n >>> 24) & 0xff];
const segment = (marker: number, body: number[]) => [0xff, marker, ...be16(body.length + 2), ...body];

// An Exif block (big-endian TIFF) whose first directory holds the orientation.
const exif = (orientation: number) =>
  segment(0xe1, [
    ...ascii("Exif\0\0"),
    ...ascii("MM"),
    0,
    42,
    ...be32(8),
    ...be16(1),
    ...be16(0x0112),
    ...be16(3),
    ...be32(1),
    ...be16(orientation),
    0,
    0,
    ...be32(0),
  ]);
const sof = (marker: number, width: number, height: number) =>
  segment(marker, [8, ...be16(height), ...be16(width), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]);
const jpeg = (...segments: number[][]) => [0xff, 0xd8, ...segments.flat(), 0xff, 0xda];

const cases: [string, number[], { width: number; height: number } | null][] = [
  [
    "PNG",
    [0x89, ...ascii("PNG\r\n\x1a\n"), ...be32(13), ...ascii("IHDR"), ...be32(8000), ...be32(6000), 8, 6],
    { width: 8000, height: 6000 },
  ],
  [
    "JPEG, baseline",
    jpeg(segment(0xe0, ascii("JFIF\0\x01\x02")), segment(0xdb, new Array(65).fill(1)), sof(0xc0, 4000, 3000)),
    { width: 4000, height: 3000 },
  ],
  [
    "JPEG, progressive after a DHT",
    jpeg(segment(0xc4, new Array(20).fill(0)), sof(0xc2, 640, 480)),
    { width: 640, height: 480 },
  ],
  ["JPEG turned a quarter by Exif", jpeg(exif(6), sof(0xc0, 4000, 3000)), { width: 3000, height: 4000 }],
  ["JPEG mirrored only", jpeg(exif(2), sof(0xc0, 4000, 3000)), { width: 4000, height: 3000 }],
  ["JPEG without a frame", jpeg(segment(0xe0, ascii("JFIF\0"))), null],
  ["GIF", [...ascii("GIF89a"), ...le16(320), ...le16(200), 0xf7, 0, 0], { width: 320, height: 200 }],
  [
    "BMP, bottom-up and top-down",
    [...ascii("BM"), ...new Array(12).fill(0), ...le32(40), ...le32(1920), ...le32(-1080)],
    { width: 1920, height: 1080 },
  ],
  [
    "WebP, lossy",
    [
      ...ascii("RIFF"),
      ...le32(100),
      ...ascii("WEBPVP8 "),
      ...le32(80),
      0,
      0,
      0,
      0x9d,
      0x01,
      0x2a,
      ...le16(1280),
      ...le16(720),
    ],
    { width: 1280, height: 720 },
  ],
  [
    "WebP, lossless",
    [
      ...ascii("RIFF"),
      ...le32(100),
      ...ascii("WEBPVP8L"),
      ...le32(80),
      0x2f,
      ...le32((1023 & 0x3fff) | ((767 & 0x3fff) << 14)),
    ],
    { width: 1024, height: 768 },
  ],
  [
    "WebP, extended",
    [...ascii("RIFF"), ...le32(100), ...ascii("WEBPVP8X"), ...le32(10), 0x10, 0, 0, 0, 0x3f, 0x1f, 0, 0x3f, 0x1f, 0],
    { width: 8000, height: 8000 },
  ],
  ["PNG cut inside its header", [0x89, ...ascii("PNG\r\n\x1a\n"), ...be32(13), ...ascii("IHDR"), 0, 0], null],
  ["a text file", ascii("not a picture at all, only words"), null],
  ["nothing", [], null],
];

describe("picture size from the file's header", () => {
  it.each(cases)("%s", async (_name, bytes, size) => {
    expect(await readPictureSize(new Blob([new Uint8Array(bytes)]))).toEqual(size);
  });
});
