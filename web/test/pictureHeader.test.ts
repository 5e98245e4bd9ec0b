import { describe, expect, it } from "vitest";
import { checkWholePicture, isWholePicture, readPictureSize } from "../src/editor/pictureHeader";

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

// Pictures that hold all their data, and the same cut short (a download that
// stopped): the page's decoder shows both without an error.
const chunk = (type: string, body: number[]) => [...be32(body.length), ...ascii(type), ...body, 0, 0, 0, 0];
const png = [
  0x89,
  ...ascii("PNG\r\n\x1a\n"),
  ...chunk("IHDR", [...be32(2), ...be32(2), 8, 2, 0, 0, 0]),
  ...chunk("IDAT", new Array(40).fill(0x78)),
  ...[0, 0, 0, 0, ...ascii("IEND"), 0xae, 0x42, 0x60, 0x82],
];
const thumbnail = segment(0xe1, [...ascii("Exif\0\0"), 0xff, 0xd8, 1, 2, 3, 0xff, 0xd9]);
const scan = [...segment(0xda, [1, 1, 0, 0, 0x3f, 0]), ...new Array(64).fill(0x55), 0xff, 0x00, 0x12];
const wholeJpeg = [0xff, 0xd8, ...thumbnail, ...sof(0xc0, 16, 16), ...scan, 0xff, 0xd9];
const gif = [
  ...ascii("GIF89a"),
  ...le16(2),
  ...le16(2),
  0,
  0,
  0,
  0x2c,
  ...new Array(8).fill(0),
  0,
  2,
  3,
  1,
  2,
  3,
  0,
  0x3b,
];
const bmp = [
  ...ascii("BM"),
  ...le32(70),
  0,
  0,
  0,
  0,
  ...le32(54),
  ...le32(40),
  ...le32(2),
  ...le32(2),
  ...le16(1),
  ...le16(24),
  ...le32(0),
  ...new Array(20).fill(0),
  ...new Array(16).fill(9),
];
const webp = [...ascii("RIFF"), ...le32(100), ...ascii("WEBPVP8 "), ...new Array(92).fill(0)];

const wholeCases: [string, number[], boolean][] = [
  ["PNG", png, true],
  ["PNG with bytes after its end", [...png, 1, 2, 3], true],
  ["PNG cut in its data", png.slice(0, png.length - 20), false],
  ["JPEG", wholeJpeg, true],
  ["JPEG with a video after its end", [...wholeJpeg, ...new Array(3000).fill(0x20)], true],
  ["JPEG cut in its scan, its Exif thumbnail whole", wholeJpeg.slice(0, wholeJpeg.length - 2), false],
  // The end marker across the boundary of two of the steps that read the file backwards.
  ["JPEG whose end lies across two reads", [...wholeJpeg, ...new Array(1024 * 1024 - 1).fill(0x20)], true],
  ["JPEG cut after megabytes of scan", [...wholeJpeg.slice(0, -2), ...new Array(2_500_000).fill(0x55)], false],
  ["GIF", gif, true],
  ["GIF cut before its trailer", gif.slice(0, gif.length - 1), false],
  ["GIF cut in its image data", gif.slice(0, gif.length - 4), false],
  ["BMP", bmp, true],
  ["BMP cut in its rows", bmp.slice(0, 60), false],
  ["WebP", webp, true],
  ["WebP cut", webp.slice(0, 60), false],
  ["a format read by the page's decoder alone", ascii("II*\0 a TIFF, say"), true],
];

describe("a picture's data reaches its end", () => {
  it.each(wholeCases)("%s", async (_name, bytes, whole) => {
    expect(await isWholePicture(new Blob([new Uint8Array(bytes)]))).toBe(whole);
  });
});

// What a picture input says of a chosen file: its size when whole, else why not. A
// picture cut short is incomplete, wherever the cut falls, never "not a picture".
const checkedCases: [string, number[], unknown][] = [
  ["a whole JPEG", wholeJpeg, { width: 16, height: 16 }],
  ["a JPEG cut in its scan", wholeJpeg.slice(0, wholeJpeg.length - 2), "incomplete"],
  ["a JPEG cut before its scan, its Exif thumbnail whole", wholeJpeg.slice(0, 30), "incomplete"],
  ["a JPEG cut inside its header", wholeJpeg.slice(0, 10), "incomplete"],
  ["a PNG cut in its data", png.slice(0, png.length - 20), "incomplete"],
  ["a PNG cut inside its header", png.slice(0, 20), "incomplete"],
  ["a whole GIF", gif, { width: 2, height: 2 }],
];

describe("a chosen picture: whole, or why not", () => {
  it.each(checkedCases)("%s", async (_name, bytes, answer) => {
    expect(await checkWholePicture(new Blob([new Uint8Array(bytes)]))).toEqual(answer);
  });
});
