// A small W3C WebDriver client over fetch: just what our end-to-end tests use.
// See harness.mjs for how a session with the program is started.

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path} -> ${status}: ${value?.error ?? ''} ${value?.message ?? JSON.stringify(value)}`);
    this.status = status;
    this.value = value;
  }
}

export async function request(baseUrl, method, path, body, signal = undefined) {
  const response = await fetch(baseUrl + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal,
  });
  const text = await response.text();
  const json = text ? JSON.parse(text) : {};
  if (!response.ok) throw new WebDriverError(method, path, response.status, json.value);
  return json.value;
}

export class Session {
  constructor(baseUrl, id) {
    this.baseUrl = baseUrl;
    this.id = id;
  }

  // `signal` ends the wait: the driver itself never gives up on a browser
  // that does not connect.
  static async create(baseUrl, capabilities, signal = undefined) {
    const value = await request(baseUrl, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } }, signal);
    return new Session(baseUrl, value.sessionId);
  }

  command(method, path, body) {
    return request(this.baseUrl, method, `/session/${this.id}${path}`, body);
  }

  // Runs `script` (a function body; arguments as `arguments[i]`) in the page.
  execute(script, ...args) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  // Like execute, but the script calls `arguments[arguments.length - 1]`
  // with its result.
  executeAsync(script, ...args) {
    return this.command('POST', '/execute/async', { script, args });
  }

  // Calls a command through the page's desktop host: {ok: true, value} when it
  // resolved, {ok: false, error} when it rejected.
  invoke(name, args = {}) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__brivanta__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error: error instanceof Error ? String(error) : error }));`,
      name,
      args,
    );
  }

  // Waits until `script` returns a truthy value (polled every 100 ms). The
  // default wait is long enough for a reload of the page on a machine busy
  // with several windows and builds at once; it only ever costs a failing test.
  async waitFor(script, { timeoutMs = 30000, args = [] } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.execute(script, ...args).catch(() => undefined);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for: ${script}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  // Reloads the page and waits until the new one is ready: `ready` (a script
  // like waitFor's) holds and the old page, marked before the reload, has
  // gone. The reload starts on a timer once the marking script has answered,
  // so that no script of the driver's is cut off by the unload; the wait
  // never takes the old page for the new one.
  async reload(ready = "return document.readyState === 'complete' && !!window.__brivanta__", { timeoutMs = 60000 } = {}) {
    await this.execute('window.__oldPage = true; setTimeout(() => location.reload(), 0);');
    await this.waitFor(`if (window.__oldPage) return false; ${ready}`, { timeoutMs });
  }

  setTimeouts(timeouts) {
    return this.command('POST', '/timeouts', timeouts);
  }

  url() {
    return this.command('GET', '/url');
  }

  // Loads `url` in the window and waits for its load event.
  navigate(url) {
    return this.command('POST', '/url', { url });
  }

  title() {
    return this.command('GET', '/title');
  }

  windowRect() {
    return this.command('GET', '/window/rect');
  }

  setWindowRect(rect) {
    return this.command('POST', '/window/rect', rect);
  }

  async findElement(selector) {
    const value = await this.command('POST', '/element', { using: 'css selector', value: selector });
    return value[ELEMENT_KEY];
  }

  async findElements(selector) {
    const value = await this.command('POST', '/elements', { using: 'css selector', value: selector });
    return value.map((element) => element[ELEMENT_KEY]);
  }

  elementText(elementId) {
    return this.command('GET', `/element/${elementId}/text`);
  }

  click(elementId) {
    return this.command('POST', `/element/${elementId}/click`, {});
  }

  sendKeys(elementId, text) {
    return this.command('POST', `/element/${elementId}/value`, { text });
  }

  // The window's picture as PNG bytes.
  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }

  delete() {
    return this.command('DELETE', '');
  }
}
