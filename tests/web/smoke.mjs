// Starts Debian's Chromium headless, loads tests/web/smoke.html from a small
// HTTP server on 127.0.0.1 serving the source tree, and prints the page's
// title once its script has set it. Run: node tests/web/smoke.mjs
// (after scripts/setup; `make web` first to load the WebAssembly build too).
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = fileURLToPath(new URL('../..', import.meta.url));
const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.wasm': 'application/wasm', '.css': 'text/css', '.json': 'application/json',
};

const server = createServer(async (request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url, 'http://localhost').pathname));
  const file = join(root, path);
  if (request.method !== 'GET' || !(file + sep).startsWith(root)) {
    response.writeHead(404).end();
    return;
  }
  try {
    const body = await readFile(file);
    response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' }).end(body);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox'],
  headless: true,
  timeout: 30000,
});
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/tests/web/smoke.html`);
  await page.waitForFunction(() => !document.title.endsWith(': loading'), null, { timeout: 30000 });
  console.log(await page.title());
} finally {
  await browser.close();
  server.close();
}
