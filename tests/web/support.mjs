// What the browser tests share: their arguments and checks, the native
// headless player's screenshots decoded, the comparison of pixels, the
// scripted input they play, and Debian's Chromium.
import {execFileSync} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import {chromium} from "playwright-core";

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

export function checks() {
  const failures = [];
  let passed = 0;
  return {
    failures,
    passed: () => passed,
    check(condition, what) {
      if (condition) ++passed;
      else failures.push(what);
      console.log(`${condition ? "ok  " : "FAIL"} ${what}`);
    },
  };
}

export function decodePng(bytes) {
  let at = 8, width = 0, height = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 2 || body[12] !== 0) throw new Error("only 8-bit RGB PNGs");
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * 3, rgb = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const left = x >= 3 ? rgb[y * stride + x - 3] : 0, up = y > 0 ? rgb[(y - 1) * stride + x] : 0;
      const corner = x >= 3 && y > 0 ? rgb[(y - 1) * stride + x - 3] : 0;
      let predictor = 0;
      if (filter === 1) predictor = left;
      else if (filter === 2) predictor = up;
      else if (filter === 3) predictor = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner, pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - corner);
        predictor = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      rgb[y * stride + x] = (line[x] + predictor) & 0xFF;
    }
  }
  return {width, height, rgb};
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

export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--force-color-profile=srgb", "--autoplay-policy=no-user-gesture-required"],
  });
}
