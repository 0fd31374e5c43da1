// One game published as a single page (web/export_game.py): opened from
// disk, the page loads nothing by URL and plays the game as the native
// headless player does, pixel for pixel, under a title that HTML and
// JavaScript would both misread if it went in unescaped; the zip holds that
// page at its root; a file that is no game is refused with qvr's message.
//   node export_test.mjs --site DIR --qvplay PATH --qvr PATH [--shot FILE]
import {execFileSync, spawnSync} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {pathToFileURL} from "node:url";
import {SCRIPTED_INPUT, TESTS, checks, differingPixels, launchChromium, nativeShot, newPage, pageOpener,
        parseArguments} from "./support.mjs";

const args = parseArguments(process.argv.slice(2), ["site", "qvplay", "qvr"]);
const exporter = path.join(TESTS, "..", "..", "web", "export_game.py");
const work = fs.mkdtempSync(path.join(os.tmpdir(), "qvplay-export-"));
const {check, fail, finish} = checks();

function exportGame(rom, out, title) {
  return spawnSync("python3", [exporter, "--site", args.site, "--rom", rom, "--out", out, "--qvr", args.qvr,
                               "--title", title], {encoding: "utf8"});
}

const file = fs.readdirSync(path.join(args.site, "roms")).sort()[0];
const rom = path.resolve(args.site, "roms", file), stem = file.replace(/\.qvr$/, "");
const title = `${stem} </script><!-- & "${stem}"`;
const out = path.join(work, "out");
const exported = exportGame(rom, out, title);
if (exported.status !== 0) throw new Error(`export_game.py failed: ${exported.stderr}`);
const index = path.join(out, "index.html");

// The zip holds the page and nothing else, at its root.
const listed = JSON.parse(execFileSync("python3", ["-c", `
import json, sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
print(json.dumps([archive.namelist(), archive.read("index.html") == open(sys.argv[2], "rb").read()]))`,
                                                 path.join(out, stem + ".zip"), index], {encoding: "utf8"}));
check(JSON.stringify(listed) === JSON.stringify([["index.html"], true]),
      `${stem}.zip holds index.html alone, the page written beside it (${JSON.stringify(listed)})`);

// A file that is no game: qvr's message, and no page.
fs.writeFileSync(path.join(work, "Broken.qvr"), "this is not a game");
const refused = exportGame(path.join(work, "Broken.qvr"), path.join(work, "broken"), "Broken");
check(refused.status !== 0 && refused.stderr.includes("Invalid ROM") && !fs.existsSync(path.join(work, "broken", "index.html")),
      `a file that is no game is refused with qvr's message (status ${refused.status}: ${refused.stderr.trim().split("\n").join(" / ")})`);

const browser = await launchChromium();
const {page, errors: pageErrors} = await newPage(browser, {viewport: {width: 1280, height: 900}});
const requests = [];
// The page itself is the one file it may read; workers and worklets start
// from blob: URLs and pictures may be data: URLs.
const pageUrl = pathToFileURL(index).href;
page.on("request", (request) => {
  const url = request.url();
  if (!/^(data|blob):/.test(url) && url.split("?")[0] !== pageUrl) requests.push(url);
});
const openPage = pageOpener(page, pageUrl);

try {
  // Played to tick 300 with the scripted input: the native player's screen.
  await openPage();
  check(await page.title() === title, `the page's title is the one given (${JSON.stringify(await page.title())})`);
  const native = nativeShot(args.qvplay, work, rom, 300, SCRIPTED_INPUT);
  const pixels = await page.evaluate(async ([name, input]) => {
    await window.qvtest.start(name);
    return window.qvtest.run(300, input);
  }, [file, SCRIPTED_INPUT]);
  const differ = differingPixels(native, pixels);
  check(differ === 0, `${file} from disk: the screen after tick 300 is the native player's ` +
                      `(${differ} of ${native.width * native.height} pixels differ)`);
  await page.evaluate(() => window.qvtest.end());

  // As a player opens it: the one game's button, then the game.
  await openPage("");
  const buttons = await page.locator("#games li button").count();
  await page.click("#games li button");
  await page.waitForFunction(() => window.qvtest.playing(), null, {timeout: 10000});
  await page.waitForTimeout(1500);
  if (args.shot) await page.screenshot({path: args.shot});
  check(buttons === 1, `the page offers its one game (${buttons} buttons)`);
  check(requests.length === 0, `the page loads nothing by URL (${requests.join(", ")})`);
  check(pageErrors.length === 0, `no script errors on the page (${pageErrors.join("; ")})`);
} catch (error) {
  fail(error);
}
await finish("export", {browser, work});
