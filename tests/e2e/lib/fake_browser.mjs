#!/usr/bin/env node
// A stand-in for the system browser in the end-to-end tests. The program opens
// the sign-in address through the desktop's default handler for http(s); the
// test home registers this script as that handler (see registerFakeBrowser).
// It requests the address, follows its redirect to the program's loopback
// callback like a browser, and notes each step in $BRIVANTA_FAKE_BROWSER_LOG.

import { appendFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { get } from 'node:http';
import path from 'node:path';

const log = (entry) => {
  const file = process.env.BRIVANTA_FAKE_BROWSER_LOG;
  if (file) appendFileSync(file, `${JSON.stringify({ at: Date.now(), ...entry })}\n`);
};

function fetchOnce(url) {
  return new Promise((resolve, reject) => {
    const request = get(url, (response) => {
      const parts = [];
      response.on('data', (part) => parts.push(part));
      response.on('end', () => resolve({ status: response.statusCode, location: response.headers.location, body: Buffer.concat(parts).toString('utf8') }));
    });
    request.on('error', reject);
  });
}

export function registerFakeBrowser(home) {
  const applications = path.join(home, '.local/share/applications');
  mkdirSync(applications, { recursive: true });
  mkdirSync(path.join(home, '.config'), { recursive: true });
  const script = new URL(import.meta.url).pathname;
  writeFileSync(
    path.join(applications, 'brivanta-test-browser.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Test Browser',
      `Exec=${process.execPath} ${script} %u`,
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;',
      'NoDisplay=true',
      '',
    ].join('\n'),
  );
  writeFileSync(
    path.join(home, '.config/mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=brivanta-test-browser.desktop\nx-scheme-handler/https=brivanta-test-browser.desktop\n',
  );
}

async function browse(url) {
  log({ open: url });
  let current = url;
  for (let hop = 0; hop < 5; hop++) {
    let answer;
    try {
      answer = await fetchOnce(current);
    } catch (error) {
      log({ url: current, error: String(error.code ?? error) });
      return;
    }
    log({ url: current, status: answer.status, body: answer.body.slice(0, 200) });
    if (answer.status < 300 || answer.status >= 400 || !answer.location) return;
    current = new URL(answer.location, current).toString();
  }
}

if (process.argv[1] && new URL(import.meta.url).pathname === path.resolve(process.argv[1])) {
  await browse(process.argv[2] ?? '');
}
