// A fake account service on 127.0.0.1 for the end-to-end tests: the sign-in
// page (a redirect back to the program's loopback callback), the code exchange,
// refresh, the profile, sign-out and an avatar picture. Every request is
// recorded; the tests script the answers through `service.script`.
//
//   const service = await startAccountService();
//   service.url                 base URL, for BRIVANTA_TEST_ACCOUNT_SERVICE_URL
//   service.requests            [{ method, path, query, headers, body }]
//   service.script.exchange     null, or { status, body } to fail the exchange
//   service.script.me           null, or { status, body } to fail GET /auth/me
//   service.hold(prefix)        requests whose path starts with prefix wait for
//   service.release(prefix)     release (a user still in the browser, a slow profile)
//   service.stall(prefix, ms)   requests whose path starts with prefix are answered
//                               only after ms (60 s unless told): a stalled service
//   service.unstall(prefix)     later requests are answered at once again
//   service.profile             the user returned by GET /auth/me
//   service.liveTokens          tokens that /auth/me accepts
//   await service.stop()

import { createServer } from 'node:http';
import { encodePng } from './png.mjs';

// A real PNG of the given size, a diagonal two-colour gradient, so the avatar is
// recognisably this picture on screen.
export function makePng(size = 96, from = [236, 72, 153], to = [59, 130, 246]) {
  return encodePng(size, size, (x, y) => {
    const t = (x + y) / (2 * (size - 1));
    return from.map((start, i) => Math.round(start + (to[i] - start) * t));
  });
}

const base64url = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');

export function makeToken(claims) {
  return `${base64url({ alg: 'none', typ: 'JWT' })}.${base64url(claims)}.c2ln`;
}

export async function startAccountService() {
  const requests = [];
  let tokenCount = 0;
  const holding = new Set();
  const held = [];
  const stalling = new Map();
  const stallTimers = new Set();
  const service = {
    url: '',
    requests,
    script: { exchange: null, refresh: null, me: null, tier: 'pro', expiresIn: 3600 },
    profile: null,
    liveTokens: new Set(),
    avatar: makePng(),
    hold(prefix) {
      holding.add(prefix);
    },
    release(prefix) {
      holding.delete(prefix);
      for (let i = held.length - 1; i >= 0; i--) {
        if (!held[i].path.startsWith(prefix)) continue;
        const [{ answer }] = held.splice(i, 1);
        answer();
      }
    },
    stall(prefix, ms = 60000) {
      stalling.set(prefix, ms);
    },
    unstall(prefix) {
      stalling.delete(prefix);
    },
    stop: () => new Promise((resolve) => {
      for (const timer of stallTimers) clearTimeout(timer);
      stallTimers.clear();
      for (const { answer } of held.splice(0)) answer();
      server.closeAllConnections?.();
      server.close(() => resolve());
    }),
  };

  const issue = (deviceId) => {
    tokenCount++;
    const token = makeToken({
      sub: 'user-1',
      email: service.profile?.email ?? 'ana@example.com',
      tier: service.script.tier,
      exp: Math.floor(Date.now() / 1000) + service.script.expiresIn,
      device_id: deviceId,
    });
    service.liveTokens.add(token);
    return { token, refresh_token: `refresh-${tokenCount}` };
  };

  const send = (response, status, body, type = 'application/json') => {
    const data = Buffer.isBuffer(body) ? body : Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
    response.writeHead(status, { 'content-type': type, 'content-length': data.length });
    response.end(data);
  };

  const server = createServer((request, response) => {
    const parts = [];
    request.on('data', (part) => parts.push(part));
    request.on('end', () => {
      const url = new URL(request.url, 'http://127.0.0.1');
      const text = Buffer.concat(parts).toString('utf8');
      let body = null;
      try {
        body = text ? JSON.parse(text) : null;
      } catch {
        body = text;
      }
      const entry = { method: request.method, path: url.pathname, query: Object.fromEntries(url.searchParams), headers: request.headers, body };
      requests.push(entry);
      const bearer = (request.headers.authorization ?? '').replace(/^Bearer /, '');
      const answer = () => route(request, response, url, body, bearer);
      const stalled = [...stalling].find(([prefix]) => url.pathname.startsWith(prefix));
      if ([...holding].some((prefix) => url.pathname.startsWith(prefix))) held.push({ path: url.pathname, answer });
      else if (stalled) {
        const timer = setTimeout(() => {
          stallTimers.delete(timer);
          if (!response.destroyed) answer();
        }, stalled[1]);
        stallTimers.add(timer);
      } else answer();
    });
  });

  function route(request, response, url, body, bearer) {
      if (request.method === 'GET' && url.pathname.startsWith('/auth/native/oauth/')) {
        const redirect = new URL(url.searchParams.get('redirect_uri'));
        redirect.search = new URLSearchParams({ code: 'code-123', pkce_id: 'pkce-456' }).toString();
        response.writeHead(302, { location: redirect.toString() });
        response.end();
        return;
      }
      if (request.method === 'POST' && url.pathname === '/auth/exchange') {
        if (service.script.exchange) return send(response, service.script.exchange.status, service.script.exchange.body);
        return send(response, 200, { ...issue(body?.device?.device_id ?? ''), is_new_user: false });
      }
      if (request.method === 'POST' && url.pathname === '/auth/refresh') {
        if (service.script.refresh) return send(response, service.script.refresh.status, service.script.refresh.body);
        return send(response, 200, issue(body?.device_id ?? ''));
      }
      if (request.method === 'GET' && url.pathname === '/auth/me') {
        if (service.script.me) return send(response, service.script.me.status, service.script.me.body);
        if (!service.liveTokens.has(bearer)) return send(response, 401, { error: 'unauthorized' });
        return send(response, 200, { user: service.profile });
      }
      if (request.method === 'POST' && (url.pathname === '/auth/logout' || url.pathname === '/auth/logout/all')) {
        service.liveTokens.delete(bearer);
        return send(response, 204, '');
      }
      if (request.method === 'GET' && url.pathname === '/auth/devices') return send(response, 200, { devices: [] });
      if (request.method === 'GET' && url.pathname === '/avatar.png') return send(response, 200, service.avatar, 'image/png');
      send(response, 404, { error: 'not_found' });
  }

  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  service.url = `http://127.0.0.1:${server.address().port}`;
  service.profile = {
    email: 'ana@example.com',
    name: 'Ana Lopez',
    username: 'analopez',
    app_name: 'brivanta',
    avatar_url: `${service.url}/avatar.png`,
    tier: 'pro',
  };
  return service;
}
