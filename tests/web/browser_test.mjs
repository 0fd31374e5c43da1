// The web page in a real browser (Debian's Chromium, headless, driven over
// the DevTools protocol by playwright-core): a bundled game played with a
// scripted input gives the native headless player's screenshot pixel for
// pixel, and the tables of the bundled games' screens, exact and with the LCD
// look kept in the page's settings; keys and a touch press
// reach the game; a high score survives a reload; a dropped invalid file
// shows its error. Then the report: sizes,
// page load to first frame, ticks a second flat out against the native
// player, and a screenshot of the page.
//   node browser_test.mjs --site DIR --qvplay PATH --qvr PATH [--report FILE] [--shot FILE]
import {execFileSync} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import {SCRIPTED_INPUT, TESTS, checks, deleteDatabase, differingPixels, launchChromium, nativeShot, newPage, pageOpener,
        parseArguments, serveSite} from "./support.mjs";

const args = parseArguments(process.argv.slice(2), ["site", "qvplay", "qvr"]);
const site = path.resolve(args.site);
const work = fs.mkdtempSync(path.join(os.tmpdir(), "qvplay-web-"));
const {check, fail, finish} = checks();

// ---- A static server for the page and the test's own files.

const served = await serveSite(site, {work});
const base = served.base;

// ---- The browser.

const browser = await launchChromium();
// No service worker: its cache would serve the report's cold-cache load
// (offline_test.mjs tests it).
const {context, page, errors: consoleErrors} =
    await newPage(browser, {hasTouch: true, viewport: {width: 1280, height: 900}, serviceWorkers: "block"});
const openPage = pageOpener(page, base + "/");

try {
  await openPage();

  // Each bundled game, played for 300 ticks with the same input as the
  // native headless player, shows the same screen.
  const input = SCRIPTED_INPUT;
  const romsDir = path.join(site, "roms");
  for (const file of fs.readdirSync(romsDir).sort()) {
    const native = nativeShot(args.qvplay, work, path.join(romsDir, file), 300, input);
    // A fresh page for each game, as each native run is a fresh player: the
    // random numbers go on from one game to the next.
    await openPage();
    const pixels = await page.evaluate(async ([name, input]) => {
      await window.qvtest.start(name, "roms/" + name);
      return window.qvtest.run(300, input);
    }, [file, input]);
    check(differingPixels(native, pixels) === 0,
          `${file}: the page's screen after tick 300 is the native player's (${differingPixels(native, pixels)} of ${native.width * native.height} pixels differ)`);
    await page.evaluate(() => window.qvtest.end());
  }

  // The table of the bundled games' screens (tests/games/golden), each game from a
  // fresh page with no saved values.
  const golden = path.join(TESTS, "..", "games", "golden");
  for (const line of fs.readFileSync(path.join(golden, "screens.tsv"), "utf8").split("\n")) {
    if (line === "" || line.startsWith("#")) continue;
    const [game, inputFile, tick, expected] = line.split("\t");
    await openPage();
    await page.evaluate(deleteDatabase);
    const actual = await page.evaluate(async ([name, tick, input]) => {
      await window.qvtest.start(name, "roms/" + name);
      await window.qvtest.run(tick, input);
      return window.qvtest.screenHash();
    }, [game, Number(tick), fs.readFileSync(path.join(golden, inputFile), "utf8")]);
    check(actual === expected, `${game}: the screen after tick ${tick} of ${inputFile} is the table's (${actual})`);
  }

  // The table of the LCD look's screens: the look kept in the page's
  // settings, every tick drawn as the native player's --lcd draws them.
  for (const line of fs.readFileSync(path.join(golden, "lcd_screens.tsv"), "utf8").split("\n")) {
    if (line === "" || line.startsWith("#")) continue;
    const [game, inputFile, tick, word, expected] = line.split("\t");
    const [level, ...parts] = word.split(",");
    const look = {level, contrast: 100, unlit: "game"};
    for (const [key, value] of parts.map((part) => part.split("="))) look[key] = key === "contrast" ? Number(value) : value;
    await page.evaluate((look) => localStorage.setItem("qvplay.lcd", JSON.stringify(look)), look);
    await openPage();
    await page.evaluate(deleteDatabase);
    const actual = await page.evaluate(async ([name, tick, input]) => {
      await window.qvtest.start(name, "roms/" + name);
      await window.qvtest.run(tick, input, {drawEvery: true});
      return window.qvtest.screenHash();
    }, [game, Number(tick), fs.readFileSync(path.join(golden, inputFile), "utf8")]);
    check(actual === expected, `${game} with the LCD look ${word}: the screen after tick ${tick} of ${inputFile} is the table's (${actual})`);
  }
  await page.evaluate(() => localStorage.removeItem("qvplay.lcd"));
  await openPage();

  // The mixer's output is the desktop's: the same run's sound, tick by tick,
  // against the native player's WAV (its samples after the 44-byte header).
  for (const file of fs.readdirSync(romsDir).sort()) {
    const wav = path.join(work, "native.wav"), inputFile = path.join(work, "input.txt");
    fs.writeFileSync(inputFile, input);
    execFileSync(path.resolve(args.qvplay), ["--headless", "--ticks", "300", "--input", inputFile, "--wav", wav,
                                             path.join(romsDir, file)], {cwd: work, stdio: "pipe"});
    const native = fs.readFileSync(wav).subarray(44);
    await openPage();
    const page64 = await page.evaluate(async ([name, input]) => {
      await window.qvtest.start(name, "roms/" + name);
      const sound = await window.qvtest.runSound(300, input);
      await window.qvtest.end();
      return sound;
    }, [file, input]);
    const ours = Buffer.from(page64, "base64");
    const silent = native.every((byte) => byte === 0);
    check(ours.equals(native) && !silent,
          `${file}: the page's sound for 300 ticks is the native player's, byte for byte (${ours.length} and ${native.length} bytes${silent ? ", but silent" : ""})`);
  }

  // Keys and a touch press reach the game's buttons.
  const first = fs.readdirSync(romsDir).sort()[0];
  await page.evaluate((name) => window.qvtest.start(name, "roms/" + name), first);
  await page.keyboard.down("x");
  const withKey = await page.evaluate(() => window.qvtest.step());
  await page.keyboard.up("x");
  const afterKey = await page.evaluate(() => window.qvtest.step());
  check((withKey & 0x4000) !== 0 && (afterKey & 0x4000) === 0, "the X key holds Cross while it is down");
  await page.evaluate(() => { document.getElementById("touch").hidden = false; });
  const box = await page.locator('#touch button[data-button="circle"]').boundingBox();
  const cdp = await context.newCDPSession(page);
  const point = {x: box.x + box.width / 2, y: box.y + box.height / 2};
  await cdp.send("Input.dispatchTouchEvent", {type: "touchStart", touchPoints: [point]});
  const withTouch = await page.evaluate(() => window.qvtest.step());
  await cdp.send("Input.dispatchTouchEvent", {type: "touchEnd", touchPoints: []});
  const afterTouch = await page.evaluate(() => window.qvtest.step());
  check((withTouch & 0x2000) !== 0 && (afterTouch & 0x2000) === 0, "a touch on the Circle button holds Circle");
  await page.evaluate(() => window.qvtest.end());

  // A high score survives a reload: the scaffold's game saves one when its
  // first game ends (the man moves under the first ball, catches it, misses the next).
  execFileSync(path.resolve(args.qvr), ["new", path.join(work, "catch")], {stdio: "pipe"});
  execFileSync(path.resolve(args.qvr), ["pack", path.join(work, "catch"), path.join(work, "Catch.qvr")], {stdio: "pipe"});
  const saved = await page.evaluate(async () => {
    await window.qvtest.start("Catch.qvr", "test/Catch.qvr");
    await window.qvtest.run(3000, "1 -\n30 cross\n32 -\n34 left\n36 -\n");
    await window.qvtest.end();
    return window.qvtest.values("Catch.qvr");
  });
  await openPage();
  const reloaded = await page.evaluate(async () => {
    await window.qvtest.start("Catch.qvr", "test/Catch.qvr");
    const values = await window.qvtest.values("Catch.qvr");
    await window.qvtest.end();
    return values;
  });
  const text = (values) => Buffer.from(values.slice(8, 15)).toString("latin1") + "=" +
                           Buffer.from(values.slice(264, 265)).toString("latin1");
  check(text(saved) === "hiscore=1" && text(reloaded) === "hiscore=1",
        `the high score is kept across a reload (${text(saved)}, then ${text(reloaded)})`);

  // A dropped file that is no ROM shows its error, and the list stays.
  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File(["this is not a game"], "broken.qvr"));
    document.getElementById("drop").dispatchEvent(new DragEvent("drop", {dataTransfer: transfer, bubbles: true}));
  });
  await page.waitForFunction(() => window.qvtest.error() !== "", null, {timeout: 5000});
  const error = await page.evaluate(() => window.qvtest.error());
  const listShown = await page.evaluate(() => !document.getElementById("list").hidden);
  check(error.startsWith("broken.qvr cannot start:") && listShown, `a dropped invalid file says so: "${error}"`);

  // A press shorter than a frame (down and up at once) still reaches the
  // game, in real time: it starts Tower Climb.
  await openPage("");
  await page.click("#games li:nth-child(2) button");
  await page.waitForFunction(() => window.qvtest.playing(), null, {timeout: 10000});
  await page.waitForTimeout(300);
  await page.evaluate(() => window.qvtest.pressedSince());
  await page.evaluate(() => {
    window.dispatchEvent(new KeyboardEvent("keydown", {code: "KeyX", key: "x"}));
    window.dispatchEvent(new KeyboardEvent("keyup", {code: "KeyX", key: "x"}));
  });
  await page.waitForTimeout(300);
  const tapped = await page.evaluate(() => window.qvtest.pressedSince());
  check((tapped & 0x4000) !== 0, `a tap of X shorter than a frame reaches the game (pressed ${tapped})`);
  await page.evaluate(() => window.qvtest.end());

  // Hostile games: each stuck where no script hook reaches, or slow. The page
  // keeps answering, the stuck game's worker is ended within the budget
  // ("stopped responding", the list back), and a bundled game plays after.
  const hostile = [
    // These two save a value first: the page keeps it although the worker
    // that held the game is ended.
    {name: "Finaliser.qvr",
     trigger: "system.savevalue('kept', 7) setmetatable({}, {__gc = function() while true do end end}) collectgarbage()"},
    {name: "Pattern.qvr", trigger: `system.savevalue('kept', 7) string.find(("a"):rep(30000), (".-"):rep(12) .. "b")`},
    {name: "Closing.qvr", top: "STUCK = setmetatable({}, {__gc = function() while true do end end})", atClose: true},
    {name: "Slow.qvr", top: "local init = system.init\nsystem.init = function(...)\n  local tick = init(...)\n" +
                            "  return function() local t = {} for i = 1, 2000000 do t[i] = i end return tick() end\nend",
     slow: true},
  ];
  for (const game of hostile) {
    const folder = path.join(work, game.name.replace(".qvr", ""));
    execFileSync(path.resolve(args.qvr), ["new", folder], {stdio: "pipe"});
    const main = fs.readFileSync(path.join(folder, "main.lua"), "utf8");
    fs.writeFileSync(path.join(folder, "main.lua"), (game.top || "") + "\n" +
                     main.replace("self.start()", `${game.trigger || ""} self.start()`));
    execFileSync(path.resolve(args.qvr), ["pack", folder, path.join(work, game.name)], {stdio: "pipe"});
    await openPage("");
    await page.evaluate((name) => window.qvtest.start(name, "test/" + name), game.name);
    await page.waitForTimeout(300);
    const began = Date.now();
    if (game.atClose) await page.click("#back");
    else await page.keyboard.press("x");  // Cross starts the game, and the trouble
    await page.waitForTimeout(200);
    // The page answers while the game is stuck.
    const answerStarted = Date.now();
    await page.evaluate(() => 1);
    const answerMs = Date.now() - answerStarted;
    if (game.slow) {
      await page.waitForTimeout(1500);
      await page.click("#back");
    }
    await page.waitForFunction(() => !document.getElementById("list").hidden, null, {timeout: 10000});
    if (!game.slow)
      await page.waitForFunction(() => window.qvtest.error().includes("stopped responding"), null, {timeout: 10000});
    const backMs = Date.now() - began;
    const message = await page.evaluate(() => window.qvtest.error());
    const saved = (game.trigger || "").includes("savevalue");
    const kept = Buffer.from(await page.evaluate((name) => window.qvtest.values(name), game.name)).includes("kept");
    const played = await page.evaluate(async () => {
      await window.qvtest.start("Egg Catch.qvr", "roms/Egg Catch.qvr");
      const pixels = await window.qvtest.run(120, "1 -\n30 cross\n32 -\n");
      await window.qvtest.end();
      return pixels.some((value, i) => i % 4 !== 3 && value !== 0);
    });
    check(answerMs < 1000 && backMs < 10000 && played && kept === saved,
          `${game.name}: the page answers in ${answerMs} ms while the game is stuck, the list is back after ` +
          `${backMs} ms (${message || "no message"}), ${saved ? "the value saved before is kept, " : ""}` +
          `and Egg Catch plays after`);
  }

  check(consoleErrors.length === 0, `no script errors on the page (${consoleErrors.join("; ")})`);

  // ---- The report.
  const report = [];
  const wasm = fs.readFileSync(path.join(site, "qvplay_web.wasm"));
  const js = fs.readFileSync(path.join(site, "offthread.js"));
  report.push(`qvplay_web.wasm: ${wasm.length} bytes, ${zlib.gzipSync(wasm, {level: 9}).length} gzipped`);
  report.push(`offthread.js (the worker with the module's glue, and the sound's worklet): ${js.length} bytes, ${zlib.gzipSync(js, {level: 9}).length} gzipped`);
  // Page load to the list and to the first frame of a game started at once
  // (real time, not stepped), on a cold and then a warm cache.
  for (const cache of ["cold", "warm"]) {
    if (cache === "cold") {
      const cdp = await context.newCDPSession(page);
      await cdp.send("Network.clearBrowserCache");
    }
    await page.goto(base + "/");
    await page.waitForFunction(() => window.qvListShownMs !== undefined, null, {timeout: 10000});
    await page.click("#games li button");
    await page.waitForFunction(() => window.qvFirstFrameMs !== undefined, null, {timeout: 10000});
    const [list, asked, shown] = await page.evaluate(() => [window.qvListShownMs, window.qvStartAskedMs, window.qvFirstFrameMs]);
    report.push(`${cache} cache: the list shown ${list.toFixed(0)} ms after the page's script starts; ` +
                `the first frame ${(shown - asked).toFixed(0)} ms after the click`);
  }
  await page.waitForTimeout(1500);
  if (args.shot) await page.screenshot({path: args.shot});
  await page.evaluate(() => window.qvtest.end());
  // Ticks a second flat out, every tick drawn (and, in the browser, turned
  // into the canvas's RGBA), against the native headless player in the same
  // run; the native figure leaves out its start-up (a 1-tick run's time).
  await openPage();
  const TICKS = 20000;
  const nativeSeconds = (rom, ticks) => {
    const start = process.hrtime.bigint();
    execFileSync(path.resolve(args.qvplay), ["--headless", "--ticks", String(ticks), "--draw-every-tick", rom],
                 {cwd: work, stdio: "pipe"});
    return Number(process.hrtime.bigint() - start) / 1e9;
  };
  for (const file of fs.readdirSync(romsDir).sort()) {
    const rate = await page.evaluate(async ([name, ticks]) => {
      await window.qvtest.start(name, "roms/" + name);
      await window.qvtest.ticksPerSecond(600, 600);  // warm up
      const rate = await window.qvtest.ticksPerSecond(ticks, 600);
      const oneAFrame = await window.qvtest.ticksPerSecond(600, 1);  // as in play: a request, a frame shown
      await window.qvtest.end();
      return [rate, oneAFrame];
    }, [file, TICKS]);
    const rom = path.join(romsDir, file);
    const nativeRate = TICKS / (nativeSeconds(rom, TICKS + 1) - nativeSeconds(rom, 1));
    report.push(`${file}: ${rate[0].toFixed(0)} ticks/s in the browser, ${nativeRate.toFixed(0)} ticks/s native ` +
                `(${TICKS} ticks, every one drawn; in the browser 600 a request to the game's worker, the last shown); ` +
                `${(1000 / rate[1]).toFixed(2)} ms a request of one tick with its frame shown`);
  }
  console.log(report.join("\n"));
  if (args.report) fs.writeFileSync(args.report, report.join("\n") + "\n");
} catch (error) {
  fail(error);
}
await finish("browser", {browser, served, work});
