// The injected script's page code against a fake back end: the shared front
// and back of a delta, the piece-wise parse against JSON.parse, the order in
// which answers settle around a posted call, and the roads by which the two
// sides find they no longer hold the same texts.

import { describe, expect, it } from "vitest";
import { createInvoke, type CallMessage, type Reply } from "../src/injected/calls";
import { parseInPieces, type PlanStep } from "../src/injected/piecewiseParse";
import { sharedBack, sharedFront } from "../src/injected/textDelta";

// The text rebuilt from the other one and the changed middle, as the back end does.
function rebuild(base: string, text: string): string {
  const front = sharedFront(text, base);
  const back = sharedBack(text, base, Math.min(text.length, base.length) - front);
  return base.slice(0, front) + text.slice(front, text.length - back) + base.slice(base.length - back);
}

describe("text delta", () => {
  // prettier-ignore
  const cases: [string, string, string, number, number][] = [
    ["same texts", "abcdef", "abcdef", 6, 0],
    ["a changed middle", "abcXdef", "abcYdef", 3, 3],
    ["a grown end", "abcdef!", "abcdef", 6, 0],
    ["nothing shared", "abc", "xyz", 0, 0],
    ["the front stops before a pair it would split", "x\uD83D\uDE00y", "x\uD83D\uDE01y", 1, 1],
    ["the back starts after a pair it would split", "a\uD83D\uDE00z", "b\uD83C\uDE00z", 0, 1],
    ["the back fits in what the front left", "aaaa", "aaaaaa", 4, 0],
  ];
  it.each(cases)("%s", (_, text, base, front, back) => {
    const f = sharedFront(text, base);
    expect(f).toBe(front);
    expect(sharedBack(text, base, Math.min(text.length, base.length) - f)).toBe(back);
    expect(rebuild(base, text)).toBe(text);
  });

  it("rebuilds every text from any other, across block sizes and surrogate pairs", () => {
    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const alphabet = ["a", "b", "\uD83D\uDE00", "\uD83D\uDE01", "é", '"'];
    const word = (n: number) => Array.from({ length: n }, () => alphabet[random(alphabet.length)]).join("");
    for (let round = 0; round < 200; round++) {
      const base = word(random(2) ? random(40) : 70000 + random(30));
      const at = random(base.length + 1);
      const text = base.slice(0, at) + word(random(5)) + base.slice(Math.min(base.length, at + random(4)));
      expect(rebuild(base, text)).toBe(text);
    }
  });
});

// A top-level member of a test text: a plain one, or an object or array whose
// members or items are spread over several pieces.
type Member = { key: string; raw: string } | { key: string; object: string[][] } | { key: string; array: string[][] };

// The JSON text of `members` and the plan the back end would send for it.
function textAndPlan(members: Member[]): { text: string; plan: PlanStep[] } {
  let text = "{";
  const plan: PlanStep[] = [];
  const piece = (kind: number, key: string, body: string) => {
    plan.push([kind, key, text.length, text.length + body.length]);
    text += body;
  };
  members.forEach((member, at) => {
    if (at > 0) text += ",";
    const name = JSON.stringify(member.key);
    if ("raw" in member) return piece(0, "", `${name}:${member.raw}`);
    const [open, close, first, more, groups] =
      "object" in member ? ["{", "}", 1, 2, member.object] : ["[", "]", 3, 4, member.array];
    text += `${name}:${open}`;
    groups.forEach((group, n) => {
      if (n > 0) text += ",";
      piece(n === 0 ? first : more, member.key, group.join(","));
    });
    text += close;
  });
  return { text: text + "}", plan };
}

const clock = { now: () => 0, yieldToPage: () => Promise.resolve() };

describe("piece-wise parse", () => {
  const deep = "[".repeat(200) + '"floor"' + "]".repeat(200);
  // prettier-ignore
  const walls: [string, Member[]][] = [
    ["escapes", [{ key: 'a"b\\c', raw: '"line\\nbreak \\"quoted\\" \\\\ \\/ \\t \\u0000 \\u00e9"' }]],
    ["surrogates, escaped and not", [{ key: "\uD83D\uDE00", raw: '"\\ud83d\\ude00 \uD83D\uDE01 \\ud800"' }]],
    ["deep nesting", [{ key: "deep", raw: deep }, { key: "deeper", object: [[`"x":${deep}`], [`"y":{"z":${deep}}`]] }]],
    ["duplicates, the last wins in the first's place", [
      { key: "k", raw: "1" }, { key: "j", raw: "2" }, { key: "k", raw: "3" },
      { key: "o", object: [['"a":1', '"b":2'], ['"a":3']] }, { key: "o", object: [['"c":4']] },
    ]],
    ["__proto__ as an own member", [
      { key: "__proto__", raw: '{"polluted":true}' },
      { key: "map", object: [['"__proto__":{"x":1}', '"constructor":2'], ['"toString":3']] },
      { key: "__proto__", array: [["1"], ["2"]] },
    ]],
    ["integer-like keys", [{ key: "10", raw: "1" }, { key: "9", raw: "2" }, { key: "m", object: [['"2":1', '"1":2'], ['"0":3']] }]],
    ["empty and odd values", [
      { key: "", raw: "null" }, { key: "n", raw: "-0.5e-3" }, { key: "t", raw: "true" },
      { key: "list", array: [["[]", "{}"], ['""', "1e308"], ["[[1],[2]]"]] },
    ]],
  ];

  it.each(walls)("%s: the value JSON.parse gives", async (_, members) => {
    const { text, plan } = textAndPlan(members);
    const expected = JSON.parse(text);
    const whole = await parseInPieces([Promise.resolve(text)], [0], JSON.stringify(plan), clock);
    expect(JSON.stringify(whole)).toBe(JSON.stringify(expected));
    expect(Object.getPrototypeOf(whole)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();

    // The same text in parts cut between pieces, arriving late.
    const cuts = plan.filter((_, at) => at % 2 === 1).map(([, , start]) => start);
    const starts = [0, ...cuts];
    const parts = starts.map(
      (start, at) =>
        new Promise<string>((resolve) =>
          setTimeout(() => resolve(text.slice(start, starts[at + 1] ?? text.length)), at),
        ),
    );
    const parted = await parseInPieces(parts, starts, JSON.stringify(plan), clock);
    expect(JSON.stringify(parted)).toBe(JSON.stringify(expected));
  });

  it("yields to the page once pieces have taken more than a few milliseconds", async () => {
    let now = 0;
    let yields = 0;
    const slow = { now: () => (now += 5), yieldToPage: () => Promise.resolve(void yields++) };
    const { text, plan } = textAndPlan([{ key: "a", array: [["1"], ["2"], ["3"], ["4"]] }]);
    await parseInPieces([Promise.resolve(text)], [0], JSON.stringify(plan), slow);
    expect(yields).toBeGreaterThan(0);
  });
});

// A fake back end: every message waits until the test answers it.
function fakeBackEnd(largeText = 1_000_000) {
  const messages: { message: CallMessage; answer: (reply: Reply) => void; refuse: (error: unknown) => void }[] = [];
  const posted: { name: string; init: RequestInit; answer: (value: unknown) => void }[] = [];
  const invoke = createInvoke(
    {
      post: (message) =>
        new Promise((answer, refuse) => messages.push({ message, answer: answer as (reply: Reply) => void, refuse })),
      fetch: (url, init) =>
        new Promise((resolve) =>
          posted.push({
            name: decodeURIComponent(url.split("/__call/")[1]),
            init,
            answer: (value) =>
              resolve(
                new Response(JSON.stringify(value), { status: 200, headers: { "X-Brivanta-Outcome": "resolved" } }),
              ),
          }),
        ),
      clock,
      baseTag: "t.",
    },
    {
      token: "secret",
      largeText,
      partCall: "__answer_part",
      callQueues: { auth_get_me: "account", auth_download_avatar: "outside_host" },
      largestPicture: 8,
    },
  );
  return { invoke, messages, posted };
}

const turn = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("calls", () => {
  it("settle in the order they were made, with a posted call handed over only after the calls before it", async () => {
    const { invoke, messages, posted } = fakeBackEnd();
    const settled: string[] = [];
    const a = invoke("first", {}).then((v) => settled.push(`first ${v}`));
    const b = invoke("picture", new Blob(["{}"])).then((v) => settled.push(`picture ${v}`));
    const c = invoke("third", {}).then((v) => settled.push(`third ${v}`));
    await turn();
    // The posted call waits for the first; the third waits for the posted one.
    expect(messages.map((m) => m.message.name)).toEqual(["first"]);
    expect(posted).toHaveLength(0);
    messages[0].answer('1"a"');
    await turn();
    expect(posted.map((p) => p.name)).toEqual(["picture"]);
    expect(messages).toHaveLength(1);
    posted[0].answer("b");
    await turn();
    expect(messages.map((m) => m.message.name)).toEqual(["first", "third"]);
    messages[1].answer('1"c"');
    await Promise.all([a, b, c]);
    expect(settled).toEqual(["first a", "picture b", "third c"]);
  });

  it("of the account queue keep their own order and wait for no disk call, posted ones included", async () => {
    const { invoke, messages, posted } = fakeBackEnd();
    const settled: string[] = [];
    const save = invoke("save", {}).then(() => settled.push("save"));
    const picture = invoke("picture", new Blob(["{}"])).then(() => settled.push("picture"));
    const me = invoke("auth_get_me", {}).then(() => settled.push("me"));
    await turn();
    expect(messages.map((m) => m.message.name)).toEqual(["save", "auth_get_me"]);
    messages[1].answer("1null");
    await me;
    expect(settled).toEqual(["me"]);
    messages[0].answer("1null");
    await turn();
    posted[0].answer(null);
    await Promise.all([save, picture]);
    expect(settled).toEqual(["me", "save", "picture"]);
  });

  it("of the outside hosts' queue hold neither the account's calls nor the disk's, posted or not", async () => {
    const { invoke, messages, posted } = fakeBackEnd();
    const settled: string[] = [];
    const picture = invoke("auth_download_avatar", {}).then(() => settled.push("picture"));
    const postedPicture = invoke("auth_download_avatar", new Blob(["{}"])).then(() => settled.push("posted picture"));
    const me = invoke("auth_get_me", {}).then(() => settled.push("me"));
    const save = invoke("save", {}).then(() => settled.push("save"));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(messages.map((m) => m.message.name)).toEqual(["auth_download_avatar", "auth_get_me", "save"]);
    expect(posted.map((p) => p.name)).toEqual(["auth_download_avatar"]);
    messages[1].answer("1null");
    messages[2].answer("1null");
    await Promise.all([me, save]);
    expect(settled).toEqual(["me", "save"]);
    posted[0].answer(null);
    messages[0].answer('1"data:"');
    await Promise.all([picture, postedPicture]);
    // The picture's own calls keep their order.
    expect(settled).toEqual(["me", "save", "picture", "posted picture"]);
  });

  it("post a picture given as the one argument as its bytes, with its key and type, in the disk queue's order", async () => {
    const { invoke, messages, posted } = fakeBackEnd();
    const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 255]);
    const save = invoke("save", {});
    const stored = invoke("store", { imageDataUrl: new Blob([bytes], { type: "image/png" }) });
    const untyped = invoke("store", { imageDataUrl: new Blob([bytes]) });
    await turn();
    expect(posted).toHaveLength(0);
    messages[0].answer("1null");
    await save;
    await turn();
    expect(posted.map((p) => p.name)).toEqual(["store"]);
    const { headers, body } = posted[0].init;
    expect(headers).toEqual({
      "X-Brivanta-Token": "secret",
      "X-Brivanta-Data-Url": "imageDataUrl",
      "X-Brivanta-Media-Type": "image/png",
      "X-Brivanta-Picture-Size": "6",
    });
    // The bytes as they stand: no Base64, no JSON around them.
    expect(new Uint8Array(body as ArrayBuffer)).toEqual(bytes);
    posted[0].answer({ imageSrc: "imgfp:1" });
    expect(await stored).toEqual({ imageSrc: "imgfp:1" });
    await turn();
    // A Blob without a type is what its data URL would say it is.
    expect((posted[1].init.headers as Record<string, string>)["X-Brivanta-Media-Type"]).toBe(
      "application/octet-stream",
    );
    posted[1].answer(null);
    await untyped;
    // A picture beside other arguments is refused before anything is sent.
    await expect(invoke("store", { imageDataUrl: new Blob([bytes]), crop: [0, 0, 1, 1] })).rejects.toBe(
      "a picture must be the only argument of its call",
    );
    expect(posted).toHaveLength(2);
    // A picture larger than the back end takes is posted with its size and
    // without its bytes, which are never read.
    const large = new Blob([new Uint8Array(9)], { type: "image/png" });
    large.arrayBuffer = () => Promise.reject(new Error("read"));
    const refused = invoke("store", { imageDataUrl: large });
    await turn();
    await turn();
    expect((posted[2].init.headers as Record<string, string>)["X-Brivanta-Picture-Size"]).toBe("9");
    expect((posted[2].init.body as ArrayBuffer).byteLength).toBe(0);
    posted[2].answer(null);
    await refused;
  });

  it("settle in order when a later answer arrives first", async () => {
    const { invoke, messages } = fakeBackEnd();
    const settled: unknown[] = [];
    const calls = ["x", "y"].map((name) => invoke(name, {}).then((v) => settled.push(v)));
    await turn();
    messages[1].answer("1 2");
    await turn();
    expect(settled).toEqual([]);
    messages[0].answer("1 1");
    await Promise.all(calls);
    expect(settled).toEqual([1, 2]);
  });

  it("send large arguments whole again once the back end has lost the ones they differ from", async () => {
    const { invoke, messages } = fakeBackEnd(20);
    const save = (title: string) => invoke("save", { title, rest: "r".repeat(40) });
    const first = save("one");
    await turn();
    expect(messages[0].message.base).toBeUndefined();
    messages[0].answer("1null");
    await first;

    const second = save("two");
    await turn();
    const delta = messages[1].message;
    expect([delta.base, delta.args]).toEqual(["t.1", "two"]);
    messages[1].answer('2"the call\'s arguments were lost on their way"');
    await expect(second).rejects.toBe("the call's arguments were lost on their way");

    const third = save("six");
    await turn();
    expect(messages[2].message.base).toBeUndefined();
    expect(JSON.parse(messages[2].message.args ?? "")).toEqual({ title: "six", rest: "r".repeat(40) });
    messages[2].answer("1null");
    await third;
  });

  it("refuse a large answer that differs from an answer the page does not hold", async () => {
    const { invoke, messages } = fakeBackEnd(20);
    const args = { rest: "r".repeat(40) };
    const first = invoke("save", args);
    await turn();
    expect(messages[0].message.answerBase).toBe("");
    messages[0].answer({ ok: true, id: "5", text: '{"saved":"aaaaaaaaaaaaaaaaaaaa"}' });
    await expect(first).resolves.toEqual({ saved: "a".repeat(20) });

    const second = invoke("save", args);
    await turn();
    expect(messages[1].message.answerBase).toBe("5");
    messages[1].answer({ ok: true, id: "6", base: "5", front: 10, back: 2, text: "bbbbbbbbbbbbbbbbbbbb" });
    await expect(second).resolves.toEqual({ saved: "b".repeat(20) });

    const stale = invoke("save", args);
    await turn();
    messages[2].answer({ ok: true, id: "7", base: "5", front: 10, back: 2, text: "c" });
    await expect(stale).rejects.toBe("the answer was lost on its way to the page");
  });

  it("keep each queue's large answer as that queue's base, whichever queue answers first", async () => {
    // A picture from an outside host answered between a save's sending and
    // its answer replaced the one base both shared: the save's answer, made
    // against it, was refused as lost though the save was stored.
    const { invoke, messages } = fakeBackEnd(20);
    const args = { rest: "r".repeat(40) };
    const first = invoke("save", args);
    await turn();
    messages[0].answer({ ok: true, id: "5", text: '{"saved":"aaaaaaaaaaaaaaaaaaaa"}' });
    await first;

    const picture = invoke("auth_download_avatar", { url: "x".repeat(40) });
    const save = invoke("save", args);
    await turn();
    expect(messages.map((m) => [m.message.name, m.message.answerBase])).toEqual([
      ["save", ""],
      ["auth_download_avatar", ""],
      ["save", "5"],
    ]);
    messages[1].answer({ ok: true, id: "6", text: JSON.stringify("d".repeat(40)) });
    await expect(picture).resolves.toBe("d".repeat(40));
    messages[2].answer({ ok: true, id: "7", base: "5", front: 10, back: 2, text: "bbbbbbbbbbbbbbbbbbbb" });
    await expect(save).resolves.toEqual({ saved: "b".repeat(20) });
    // Each queue names its own base.
    const next = invoke("save", args);
    const nextPicture = invoke("auth_download_avatar", { url: "y".repeat(40) });
    await turn();
    expect(messages.slice(3).map((m) => [m.message.name, m.message.answerBase])).toEqual([
      ["save", "7"],
      ["auth_download_avatar", "6"],
    ]);
    messages[3].answer("1null");
    messages[4].answer("1null");
    await Promise.all([next, nextPicture]);
  });
});
