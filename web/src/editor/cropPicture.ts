import type { Rect, Size } from "../cropper/geometry";
import { cropOutputSize, drawCrop, stagePreviewSize } from "./cropDraw";
import type { CropReply, CropRequest } from "./cropWorker";

// A chosen picture while the cropper shows it. A worker of its own decodes the
// picture once, as the cropper opens, and keeps it until the cropper closes: the
// stage's smaller copy and, at Accept, the selected region come from that one
// decode, so Accept costs a draw and an encode rather than a second decode of the
// file (seconds for an 8000 x 8000 picture) and no longer needs the file itself.
// The region reaches the back end as a PNG Blob, the picture store command's one
// argument, without passing through the page's thread. A page without workers or
// off-screen canvases, or whose worker failed, does the cut here, in asynchronous
// steps.

async function cropOnPage(source: Blob, rect: Rect): Promise<Blob> {
  const size = cropOutputSize(rect);
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  await drawCrop(source, rect, size, canvas);
  const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
  if (!png) throw new Error("the picture could not be encoded");
  return png;
}

function workersCanDraw(): boolean {
  return typeof Worker === "function" && typeof OffscreenCanvas === "function";
}

type Pending = { resolve: (body: Blob | null) => void; reject: (error: unknown) => void };
type Job = CropRequest extends infer R ? (R extends CropRequest ? Omit<R, "id"> : never) : never;

export class ChosenPicture {
  private worker: Worker | null = null;
  private readonly pending = new Map<number, Pending>();
  private nextId = 1;
  private closed = false;

  constructor(readonly source: Blob) {
    if (!workersCanDraw()) return;
    try {
      this.worker = new Worker(new URL("./cropWorker.ts", import.meta.url), { type: "module" });
    } catch (error) {
      console.warn("no crop worker; cropping on the page", error);
      return;
    }
    this.worker.onmessage = (event: MessageEvent<CropReply>) => {
      const reply = event.data;
      const waiting = this.pending.get(reply.id);
      this.pending.delete(reply.id);
      if (reply.ok) waiting?.resolve(reply.body);
      else waiting?.reject(new Error(reply.error || "the picture could not be cropped"));
    };
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.dropWorker(new Error(event.message || "the crop worker failed"));
    };
  }

  get isClosed(): boolean {
    return this.closed;
  }

  // What the stage shows for the picture of `natural` size in a stage of `box`
  // device pixels: an object URL of a PNG at the stage's size, or of the picture
  // itself when it fits the stage as it is or no worker can make the copy. The
  // decode for Accept starts here either way. The caller revokes the URL.
  async stageUrl(natural: Size, box: Size): Promise<string> {
    const stage = stagePreviewSize(natural, box);
    const decoded = this.ask({ kind: "open", source: this.source, stage });
    if (stage) {
      try {
        const copy = await decoded;
        if (copy) return URL.createObjectURL(copy);
      } catch (error) {
        if (this.closed) throw error;
        console.warn("the stage's copy of the picture could not be made; showing the picture itself", error);
      }
    } else decoded.catch(() => {});
    if (this.closed) throw new Error("the cropper closed");
    return URL.createObjectURL(this.source);
  }

  // The selected region as a PNG.
  async cut(rect: Rect): Promise<Blob> {
    try {
      const body = await this.ask({ kind: "cut", rect, size: cropOutputSize(rect) });
      if (body) return body;
    } catch (error) {
      if (this.closed) throw error;
      if (this.worker) console.warn("the crop worker failed; cropping on the page", error);
    }
    return cropOnPage(this.source, rect);
  }

  // Ends the worker and frees the decoded picture; what is still waiting fails.
  close(): void {
    this.closed = true;
    this.dropWorker(new DOMException("the cropper closed", "AbortError"));
  }

  private ask(job: Job): Promise<Blob | null> {
    if (this.closed) return Promise.reject(new DOMException("the cropper closed", "AbortError"));
    const worker = this.worker;
    if (!worker) return Promise.reject(new Error("no crop worker"));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      worker.postMessage({ ...job, id } as CropRequest);
    });
  }

  private dropWorker(reason: unknown): void {
    this.worker?.terminate();
    this.worker = null;
    for (const waiting of this.pending.values()) waiting.reject(reason);
    this.pending.clear();
  }
}
