// The page's calls to the back end as the injected script makes them, apart
// from the window they run in, so that tests can drive them with a fake back
// end.
//
// A call goes through the message handler: the arguments as JSON text, the
// reply as one string, "1" + JSON for a result and "0" + JSON for a
// rejection, so that the page rejects with the error value unchanged ("2" +
// JSON rejects a call whose arguments the back end could not rebuild).
//
// Large texts (the whole catalog, saved after every edit) cross as their
// difference from the last one both sides hold (textDelta.ts): script values
// cross between the processes slowly while an edit changes a few bytes of
// them. This side keeps the last large arguments it sent for each command and,
// for each queue, the last large answer to a call whose arguments were large
// too; the back end keeps the same texts, each under an id, and either side
// sends the whole text again when the other does not hold the one it would
// differ from. The answers of different queues reach this side in no fixed
// order against each other, so one queue's answer never becomes the base of
// another's.
// Large answers come back as an object: { ok, id, text } whole, or
// { ok, id, base, front, back, text } as a difference from the answer `base`;
// a very large one also with `pieces`, the plan to parse it a piece at a time
// (piecewiseParse.ts), and one that is not a difference may cross in parts:
// `text` is the first, `parts` says where each starts, and the others are
// asked for by number (calls named `partCall`, answered at once, outside the
// order of the commands).
//
// Arguments given as a Blob are posted as the body of a request instead. So
// is the one argument of a call given as { key: Blob } (a picture): the body
// holds the Blob's bytes as they stand, and the back end hands them to the
// command as that argument, while the page writes neither Base64 nor JSON. A
// picture larger than the back end takes is posted without its bytes, which
// are then never read: its declared size is enough for the command to refuse
// it in its own words. A posted call is handed over only once every
// earlier call of the disk queue has been answered, and the disk calls made
// after it wait until it has been. The answers settle in the order the calls
// of their queue were made.

import { sharedBack, sharedFront } from "./textDelta";
import { parseInPieces, type PieceClock } from "./piecewiseParse";

export interface LargeReply {
  ok: boolean;
  id: string;
  text: string;
  base?: string;
  front?: number;
  back?: number;
  pieces?: string;
  parts?: string;
}

export type Reply = string | LargeReply;

export interface CallMessage {
  name: string;
  args?: string;
  token: string;
  answerBase?: string;
  keep?: string;
  base?: string;
  front?: number;
  back?: number;
  id?: string;
  part?: number;
}

export interface InvokeRoads {
  // The message handler's postMessage.
  post(message: CallMessage): Promise<unknown>;
  // The request road of posted calls.
  fetch(url: string, init: RequestInit): Promise<Response>;
  clock: PieceClock;
  // A tag that sets this page's kept texts apart from any earlier page's.
  baseTag: string;
}

export interface InvokeSettings {
  token: string;
  largeText: number;
  partCall: string;
  // The commands the back end runs on a queue other than the disk's, each with
  // its queue's name: the account service's, or the one of outside hosts
  // (the profile picture).
  callQueues: Record<string, string>;
  // The most bytes a picture may have.
  largestPicture: number;
}

export type Invoke = (name: unknown, args?: unknown) => Promise<unknown>;

export function createInvoke(roads: InvokeRoads, settings: InvokeSettings): Invoke {
  const { token, largeText, partCall } = settings;
  const callQueues = new Map(Object.entries(settings.callQueues));
  const queueOf = (name: string) => callQueues.get(name) ?? "disk";
  const sentTexts = new Map<string, { id: string; text: string }>();
  const answerTexts = new Map<string, { id: string; text: string }>();
  let nextBase = 1;

  const readAnswer = (name: string, reply: Reply, keepsAnswer: boolean): unknown => {
    if (typeof reply === "string") {
      const value: unknown = JSON.parse(reply.slice(1));
      if (reply[0] === "1") return value;
      // "2": the back end no longer holds what the arguments differ from; the
      // next call sends them whole.
      if (reply[0] === "2") sentTexts.delete(name);
      throw value;
    }
    let text = reply.text;
    const queue = queueOf(name);
    if (reply.base !== undefined) {
      const held = answerTexts.get(queue);
      if (!held || held.id !== reply.base) throw "the answer was lost on its way to the page";
      const base = held.text;
      text = base.slice(0, reply.front) + text + base.slice(base.length - (reply.back ?? 0));
    }
    if (keepsAnswer) answerTexts.set(queue, { id: reply.id, text });
    else answerTexts.delete(queue);
    const settle = (value: unknown) => {
      if (reply.ok) return value;
      throw value;
    };
    if (typeof reply.pieces !== "string") return settle(JSON.parse(text));
    const starts: number[] = typeof reply.parts === "string" ? JSON.parse(reply.parts) : [0];
    const parts = starts.map((_, at) =>
      at === 0
        ? Promise.resolve(text)
        : (roads.post({ name: partCall, token, id: reply.id, part: at }) as Promise<string>),
    );
    // A part that does not come fails the answer once, where it is awaited.
    for (const part of parts) part.catch(() => {});
    return parseInPieces(parts, starts, reply.pieces, roads.clock).then(settle);
  };

  // Answers settle in the order of the calls of their queue, also when one
  // is parsed in pieces. The back end runs the account's calls and the
  // downloads from outside hosts each on a queue of its own, so that a stalled
  // host holds no save and a slow picture host no account call: their answers
  // keep their own queue's order, and never wait for another queue's.
  const lastSettled = new Map<string, Promise<unknown>>();
  const inOrder = (queue: string, answer: Promise<unknown>) => {
    const ordered = (lastSettled.get(queue) ?? Promise.resolve()).then(() => answer);
    lastSettled.set(
      queue,
      ordered.then(
        () => {},
        () => {},
      ),
    );
    return ordered;
  };

  const sendMessage = (name: string, text: string) => {
    const message: CallMessage = { name, args: text, token, answerBase: answerTexts.get(queueOf(name))?.id ?? "" };
    if (text.length >= largeText) {
      const sent = sentTexts.get(name);
      message.keep = roads.baseTag + nextBase++;
      sentTexts.set(name, { id: message.keep, text });
      if (sent) {
        const front = sharedFront(text, sent.text);
        const back = sharedBack(text, sent.text, Math.min(text.length, sent.text.length) - front);
        if (front + back > text.length / 2) {
          Object.assign(message, { base: sent.id, front, back, args: text.slice(front, text.length - back) });
        }
      }
    }
    return inOrder(
      queueOf(name),
      roads.post(message).then(
        (reply) => readAnswer(name, reply as Reply, message.keep !== undefined),
        (error) => {
          // A refused call leaves this side unsure of what the other holds.
          sentTexts.delete(name);
          throw error;
        },
      ),
    );
  };

  // Arguments given as a Blob travel as the body of a request, and so do the
  // bytes of a picture given as the one argument (`key`); a Blob body does not
  // reach a custom scheme's handler, so its bytes are read first.
  const sendPosted = (name: string, blob: Blob, key?: string) => {
    const tooLarge = key !== undefined && blob.size > settings.largestPicture;
    return (tooLarge ? Promise.resolve(new ArrayBuffer(0)) : blob.arrayBuffer())
      .then((body) =>
        roads.fetch(`app://localhost/__call/${encodeURIComponent(name)}`, {
          method: "POST",
          cache: "no-store",
          headers:
            key === undefined
              ? { "X-Brivanta-Token": token }
              : {
                  "X-Brivanta-Token": token,
                  "X-Brivanta-Data-Url": key,
                  // What a data URL of a Blob without a type says.
                  "X-Brivanta-Media-Type": blob.type || "application/octet-stream",
                  "X-Brivanta-Picture-Size": String(blob.size),
                },
          body,
        }),
      )
      .then(async (response) => {
        if (!response.ok) throw await response.text();
        const value: unknown = await response.json();
        if (response.headers.get("X-Brivanta-Outcome") === "resolved") return value;
        throw value;
      });
  };

  // Calls waiting for their turn, in order: while a posted call is on its
  // way, and the posted call itself until every earlier call is answered.
  interface Call {
    posted: boolean;
    send: () => Promise<unknown>;
    settle: (answer: Promise<unknown>) => void;
  }
  const waiting: Call[] = [];
  let unanswered = 0;
  let postedOnItsWay = false;
  const mustWait = (call: Call) => postedOnItsWay || (call.posted && unanswered > 0);
  const start = (call: Call) => {
    unanswered += 1;
    if (call.posted) postedOnItsWay = true;
    let answer: Promise<unknown>;
    try {
      answer = call.send();
    } catch (error) {
      answer = Promise.reject(error);
    }
    const answered = () => {
      unanswered -= 1;
      if (call.posted) postedOnItsWay = false;
      while (waiting.length > 0 && !mustWait(waiting[0])) start(waiting.shift() as Call);
    };
    answer.then(answered, answered);
    call.settle(answer);
  };
  const handOver = (posted: boolean, send: () => Promise<unknown>) =>
    new Promise<unknown>((settle) => {
      const call: Call = { posted, send, settle };
      if (waiting.length === 0 && !mustWait(call)) start(call);
      else waiting.push(call);
    });

  // The one argument of a call that is a picture: its key and its Blob.
  const pictureArgument = (args: unknown): [string, Blob] | null => {
    if (typeof args !== "object" || args === null) return null;
    const entries = Object.entries(args);
    if (!entries.some(([, value]) => value instanceof Blob)) return null;
    if (entries.length !== 1) throw "a picture must be the only argument of its call";
    return entries[0] as [string, Blob];
  };

  return (rawName, args = {}) => {
    const name = String(rawName);
    const queue = queueOf(name);
    let picture: [string, Blob] | null;
    try {
      picture = args instanceof Blob ? null : pictureArgument(args);
    } catch (error) {
      return Promise.reject(error);
    }
    if (args instanceof Blob || picture) {
      const send = () => (picture ? sendPosted(name, picture[1], picture[0]) : sendPosted(name, args as Blob));
      if (queue === "disk") return handOver(true, send);
      // A posted call of another queue joins no order with the disk's calls.
      return inOrder(queue, send());
    }
    let text: string | undefined;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject(String(error));
    }
    const send = () => sendMessage(name, text === undefined ? "{}" : text);
    // A call of another queue joins no order with the disk's calls, posted
    // ones included.
    if (queue !== "disk") {
      try {
        return send();
      } catch (error) {
        return Promise.reject(error);
      }
    }
    return handOver(false, send);
  };
}
