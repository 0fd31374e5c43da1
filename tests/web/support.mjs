// What the browser tests share: their arguments, checks and count, the
// static server of the site, the native headless player's screenshots and
// other PNGs decoded, the comparison of pixels, the scripted input they play,
// Debian's Chromium, and the page's helpers.
import {execFileSync} from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import zlib from "node:zlib";
import {chromium} from "playwright-core";

// The folder of the tests.
export const TESTS = path.dirname(new URL(import.meta.url).pathname);

// The same buttons as a headless input file for the native player: Cross
// starts a game, then left, right and Start.
export const SCRIPTED_INPUT = "1 -\n30 cross\n32 -\n60 left\n90 -\n120 right\n150 -\n200 start\n210 -\n";

// --name value pairs; each of `needed` must be there.
export function parseArguments(words, needed) {
  const args = Object.fromEntries(
      words.reduce((pairs, word, i, all) => (word.startsWith("--") ? [...pairs, [word.slice(2), all[i + 1]]] : pairs), []));
  for (const name of needed)
    if (!args[name]) throw new Error(`--${name} is needed`);
  return args;
}

// The checks, counted; `fail` takes an error that ended the test early, and
// `finish` closes what the test opened (its browser, its server, its work
// folder), says the count and exits with its status.
export function checks() {
  const failures = [];
  let passed = 0;
  return {
    check(condition, what) {
      if (condition) ++passed;
      else failures.push(what);
      console.log(`${condition ? "ok  " : "FAIL"} ${what}`);
    },
    fail(error) {
      failures.push(String(error && error.stack || error));
      console.log(`FAIL ${error && error.stack || error}`);
    },
    async finish(name, {browser, served, work} = {}) {
      if (browser) await browser.close();
      if (served) served.close();
      if (work) fs.rmSync(work, {recursive: true, force: true});
      console.log(`web ${name}: ${passed} passed, ${failures.length} failed`);
      process.exit(failures.length ? 1 : 0);
    },
  };
}

const TYPES = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm",
               ".json": "application/json", ".png": "image/png", ".jpg": "image/jpeg", ".svg": "image/svg+xml",
               ".webmanifest": "application/manifest+json", ".qvr": "application/octet-stream"};

// A static server on a free port for the site's folder and, given `work`, for
// the test's own files under /test/. Its `base` is its address; with `down`
// set it answers as a server gone (503).
export async function serveSite(site, {work} = {}) {
  site = path.resolve(site);
  const served = {base: "", down: false, close: () => server.close()};
  const server = http.createServer((request, response) => {
    const url = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const own = work !== undefined && url.startsWith("/test/");
    const root = own ? work : site;
    const file = path.join(root, own ? url.slice(6) : url === "/" ? "index.html" : url);
    if (served.down || !file.startsWith(root) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(served.down ? 503 : 404);
      return response.end(served.down ? "down" : "not found");
    }
    response.writeHead(200, {"Content-Type": TYPES[path.extname(file)] || "application/octet-stream"});
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  served.base = `http://127.0.0.1:${server.address().port}`;
  return served;
}

// An 8-bit RGB or RGBA PNG (the native player's, the browser's) as RGB
// (`rgb`), or as RGBA (`rgba`) with `as` "rgba".
export function decodePng(bytes, as = "rgb") {
  let at = 8, width = 0, height = 0, channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = {2: 3, 6: 4}[body[9]];
      if (body[8] !== 8 || !channels || body[12] !== 0) throw new Error("only 8-bit RGB or RGBA PNGs");
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels, pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0, up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = left;
      else if (filter === 2) predictor = up;
      else if (filter === 3) predictor = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner, pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - corner);
        predictor = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      pixels[y * stride + x] = (line[x] + predictor) & 0xFF;
    }
  }
  const wanted = as === "rgba" ? 4 : 3;
  if (wanted === channels) return {width, height, [as]: pixels};
  const converted = Buffer.alloc(width * height * wanted, 255);
  for (let i = 0; i < width * height; ++i) pixels.copy(converted, wanted * i, channels * i, channels * i + 3);
  return {width, height, [as]: converted};
}

// The native headless player's screen after `tick`, run in `work`.
export function nativeShot(qvplay, work, rom, tick, input) {
  const inputFile = path.join(work, "input.txt"), shot = path.join(work, `native-${tick}.png`);
  fs.writeFileSync(inputFile, input);
  execFileSync(path.resolve(qvplay),
               ["--headless", "--ticks", String(tick), "--input", inputFile, "--shot", `${tick}:${shot}`, rom],
               {cwd: work, stdio: "pipe"});
  return decodePng(fs.readFileSync(shot));
}

// Pixels of a native screenshot (RGB) that a canvas's RGBA does not match.
export function differingPixels(native, rgba) {
  let differ = 0;
  for (let i = 0; i < native.width * native.height; ++i)
    if (native.rgb[3 * i] !== rgba[4 * i] || native.rgb[3 * i + 1] !== rgba[4 * i + 1] ||
        native.rgb[3 * i + 2] !== rgba[4 * i + 2])
      ++differ;
  return differ;
}

// Debian's Chromium, headless, with `flags` beside --no-sandbox.
export function launchChromium(flags = ["--force-color-profile=srgb", "--autoplay-policy=no-user-gesture-required"]) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", ...flags],
  });
}

// A page in a new context of `browser`, and the script errors it shows.
export async function newPage(browser, options) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  return {context, page, errors};
}

// Opens the page at `url` with a query, by default "?fixed-step", once its
// test hooks are ready.
export function pageOpener(page, url) {
  return async (query = "?fixed-step") => {
    await page.goto(url + query);
    await page.evaluate(() => window.qvtest.ready);
  };
}

// In the page: its database deleted (the page's open database closes for it).
export function deleteDatabase() {
  return new Promise((done) => {
    const request = indexedDB.deleteDatabase("qvplay");
    request.onsuccess = request.onerror = request.onblocked = done;
  });
}

// In the page: a database of version 1, as an older page kept it (values
// only), with `record` for the game `name`.
export function keepVersion1([name, record]) {
  return new Promise((done) => {
    const request = indexedDB.open("qvplay", 1);
    request.onupgradeneeded = () => request.result.createObjectStore("values").put(new Uint8Array(record).buffer, name);
    request.onsuccess = () => { request.result.close(); done(); };
  });
}
