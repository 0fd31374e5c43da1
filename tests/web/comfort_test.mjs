// The page's comforts in a real browser (Debian's Chromium, headless, driven
// by playwright-core): a quick save brings back the screen it was made at,
// the game plays on from it as it did, and the native player replays the
// save's text to the same pixels; a save that cannot be loaded is refused
// with the desktop's words, the game going on; the database's upgrade keeps
// the values of version 1; the volume, mute and a rebound key survive a
// reload, and the rebound key drives the game; the screenshot is the canvas;
// the LCD look chosen in the bar changes the picture and survives a reload.
//   node comfort_test.mjs --site DIR --qvplay PATH
import {execFileSync} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {checks, decodePng, deleteDatabase, keepVersion1, launchChromium, newPage, pageOpener, parseArguments,
        serveSite} from "./support.mjs";

const args = parseArguments(process.argv.slice(2), ["site", "qvplay"]);
const site = path.resolve(args.site);
const work = fs.mkdtempSync(path.join(os.tmpdir(), "qvplay-comfort-"));
const {check, fail, finish} = checks();

const served = await serveSite(site);

// Pixels that differ between two RGBA pictures of the screen (alpha aside).
function differing(a, b) {
  let differ = 0;
  for (let i = 0; i < 480 * 272; ++i)
    if (a[4 * i] !== b[4 * i] || a[4 * i + 1] !== b[4 * i + 1] || a[4 * i + 2] !== b[4 * i + 2]) ++differ;
  return differ;
}

const browser = await launchChromium();
const {page, errors: pageErrors} = await newPage(browser, {viewport: {width: 1280, height: 900}, acceptDownloads: true});
const openPage = pageOpener(page, served.base + "/");

const GAME = "Egg Catch.qvr", OTHER = "Tower Climb.qvr";
const INPUT = "1 -\n30 cross\n32 -\n60 left\n90 -\n120 right\n150 -\n230 left\n260 -\n300 right\n340 -\n";

try {
  // A database of version 1 (values only) is upgraded with its values kept.
  await openPage();
  const record = Array.from({length: 777}, (_, i) => (i * 7) & 0xFF);
  await page.evaluate(keepVersion1, [GAME, record]);
  const kept = await page.evaluate((name) => window.qvtest.values(name), GAME);
  check(kept.join() === record.join(), "the database's upgrade keeps the values it had");
  await page.evaluate(deleteDatabase);

  // Saved at tick 200 and played on to 400, the quick load shows tick 200's
  // screen, and the game plays on from there to the same tick 400.
  await openPage();
  await page.evaluate((name) => window.qvtest.start(name, "roms/" + name), GAME);
  const atSave = await page.evaluate((input) => window.qvtest.run(200, input), INPUT);
  const text = await page.evaluate(() => window.qvtest.quickSave());
  const savedNotice = await page.evaluate(() => window.qvtest.notice());
  const later = await page.evaluate((input) => window.qvtest.run(400, input), INPUT);
  const loadedNotice = await page.evaluate(() => window.qvtest.quickLoad());
  const loaded = await page.evaluate(() => window.qvtest.run(0));
  const playedOn = await page.evaluate((input) => window.qvtest.run(400, input), INPUT);
  check(savedNotice === "Quick save at 3 s (F7 loads it)" && loadedNotice === "Quick save loaded: 3 s into the game",
        `the notices of the save and the load are the desktop's ("${savedNotice}", "${loadedNotice}")`);
  check(differing(atSave, later) > 0 && differing(atSave, loaded) === 0,
        `the quick load shows the saved screen (${differing(atSave, loaded)} pixels differ; ` +
        `${differing(atSave, later)} between ticks 200 and 400)`);
  check(differing(later, playedOn) === 0, `played on from the load, tick 400 is as before (${differing(later, playedOn)} pixels differ)`);

  // The native player replays the save's text to the same screen.
  fs.writeFileSync(path.join(work, "save.qsave"), text);
  execFileSync(path.resolve(args.qvplay), ["--headless", "--replay", "save.qsave", "--shot", "200:native.png",
                                           path.join(site, "roms", GAME)], {cwd: work, stdio: "pipe"});
  const native = decodePng(fs.readFileSync(path.join(work, "native.png")), "rgba");
  check(native.width === 480 && differing(native.rgba, atSave) === 0,
        `the native player replays the page's save to its screen (${differing(native.rgba, atSave)} pixels differ)`);

  // Loads that cannot be: each refused in the desktop's words, and the game
  // goes on as it was.
  const refusals = [
    {what: "no save yet", game: OTHER, save: null, notice: "No quick save for this game yet (F5 saves)"},
    {what: "another game's save", game: OTHER, save: text,
     notice: `The quick save is of another version of ${OTHER}: not loaded`},
    {what: "a damaged save", game: GAME, save: text.replace(/^# values .*$/m, "# values 00"),
     notice: "The quick save is damaged: its values are not 777 bytes"},
    {what: "a load given up", game: GAME, save: text, cancel: true, notice: "Quick load cancelled: the game goes on"},
  ];
  for (const refusal of refusals) {
    await openPage();
    const result = await page.evaluate(async ({game, save, cancel}) => {
      await window.qvtest.start(game, "roms/" + game);
      if (save !== null) await saveStore.keep(game, save);
      const before = await window.qvtest.run(300, "1 -\n30 cross\n32 -\n");
      const notice = await window.qvtest.quickLoad(cancel);
      const after = await window.qvtest.run(0);
      return {before, after, notice, ticks: window.qvtest.ticks()};
    }, refusal);
    check(result.notice === refusal.notice && result.ticks === 300 && differing(result.before, result.after) === 0,
          `${refusal.what}: "${result.notice}", the game goes on at tick ${result.ticks} as it was`);
  }

  // The volume, mute and a key, set with the page's keys and its dialog,
  // are there after a reload; the new key drives the game and the old does
  // not; keys already taken are refused.
  await openPage();
  await page.evaluate(() => localStorage.clear());
  await page.evaluate((name) => window.qvtest.start(name, "roms/" + name), GAME);
  for (const key of ["Minus", "Minus", "m"]) await page.keyboard.press(key);
  const muteNotice = await page.evaluate(() => window.qvtest.notice());
  await page.click("#keys");
  const bindings = [
    {button: "cross", key: "j", shown: "J", warning: ""},
    {button: "circle", key: "j", shown: "C", warning: "J is already ✕ Cross's key: give ✕ Cross another key first"},
    {button: "circle", key: "p", shown: "C", warning: "P is the page's key for pause: choose another"},
  ];
  for (const binding of bindings) {
    await page.click(`#keys-table button[data-button="${binding.button}"]`);
    await page.keyboard.press(binding.key);
    const [shown, warning] = await page.evaluate((button) => [
      document.querySelector(`#keys-table button[data-button="${button}"]`).textContent,
      document.getElementById("keys-warning").textContent], binding.button);
    check(shown === binding.shown && warning === binding.warning,
          `${binding.button} given ${binding.key}: its key is ${shown}${warning ? `, "${warning}"` : ""}`);
  }
  await page.click("#keys-close");
  await openPage();
  await page.keyboard.press("Shift");  // a gesture: the sound starts
  const level = await page.evaluate(() => window.qvtest.sound());
  const shown = await page.evaluate(() => [document.getElementById("volume").value,
                                           document.getElementById("mute").getAttribute("aria-pressed"),
                                           document.querySelector("#bar .help.keys").textContent]);
  check(muteNotice === "Sound off: M turns it on" && level.volume === 80 && level.muted && level.gain === 0 &&
        shown[0] === "80" && shown[1] === "true",
        `after a reload the sound is still off at 80 % (${JSON.stringify(level)}, slider ${shown[0]}, muted ${shown[1]})`);
  await page.evaluate((name) => window.qvtest.start(name, "roms/" + name), GAME);
  const held = {};
  for (const key of ["j", "x"]) {
    await page.keyboard.down(key);
    held[key] = await page.evaluate(() => window.qvtest.step());
    await page.keyboard.up(key);
  }
  check((held.j & 0x4000) !== 0 && (held.x & 0x4000) === 0 && shown[2].includes("J C Z S: ✕ ○ □ △"),
        `after a reload J holds Cross and X does not (${held.j}, ${held.x}); the help says "${shown[2].slice(0, 60)}…"`);

  // The screenshot: the canvas's 480 × 272 pixels, named as the desktop
  // names its own after the game's title.
  const screen = await page.evaluate(() => window.qvtest.run(60));
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#screenshot")]);
  const shot = decodePng(fs.readFileSync(await download.path()), "rgba");
  check(/^Egg Catch_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.png$/.test(download.suggestedFilename()) &&
        shot.width === 480 && shot.height === 272 && differing(shot.rgba, screen) === 0,
        `the screenshot ${download.suggestedFilename()} is the screen (${shot.width} × ${shot.height})`);

  // The debug overlay: its rates once a second has been counted, the tick's
  // times, memory, sprites and voices.
  await page.click("#debug");
  await page.evaluate(() => window.qvtest.run(90));
  await new Promise((resolve) => setTimeout(resolve, 1100));
  await page.evaluate(() => window.qvtest.run(120));
  await new Promise((resolve) => setTimeout(resolve, 300));
  await page.evaluate(() => window.qvtest.run(150));
  const overlay = await page.evaluate(() => {
    const view = document.getElementById("debug-view");
    return !view.hidden && /^[\d.]+ frames\/s  [1-9][\d.]* ticks\/s/.test(view.textContent) ? view.textContent : "";
  });
  check(/ticks\/s\ntick: script \d+ us, drawing \d+ us, sound \d+ us\nmemory [\d.]+ of 256 MiB \(Lua heap [\d.]+ MiB\)\nsprites \d+ of 1024, voices \d of 8/.test(overlay),
        `the Debug button shows the game's figures over the picture ("${overlay.split("\n").slice(0, 2).join(" / ")}")`);
  await page.click("#debug");
  check(await page.evaluate(() => document.getElementById("debug-view").hidden), "and hides them again");
  await page.evaluate(() => window.qvtest.end());

  // The LCD look, chosen in the bar while a game runs (the LCD button goes
  // round off, soft, strong), changes the picture from the next frame; its level, contrast and unlit segments are there
  // after a reload, and the game then shows what the native player shows
  // with the same look, every tick drawn.
  // Each run from a fresh page with no saved values: the same game.
  const freshGame = async () => {
    await openPage();
    await page.evaluate(deleteDatabase);
    await page.evaluate((name) => window.qvtest.start(name, "roms/" + name), GAME);
  };
  await openPage();
  await page.evaluate(() => localStorage.clear());
  await freshGame();
  const exact = await page.evaluate((input) => window.qvtest.run(200, input), INPUT);
  await page.evaluate(() => window.qvtest.end());
  await freshGame();
  await page.evaluate((input) => window.qvtest.run(199, input), INPUT);
  const said = [];
  for (let i = 0; i < 2; ++i) {
    await page.click("#lcd");
    said.push(await page.evaluate(() => window.qvtest.notice()));
  }
  const strong = await page.evaluate((input) => window.qvtest.run(200, input), INPUT);
  await page.selectOption("#lcd-unlit", "on");
  await page.evaluate(() => {
    const contrast = document.getElementById("lcd-contrast");
    contrast.value = "140";
    contrast.dispatchEvent(new Event("input"));
  });
  const contrastNotice = await page.evaluate(() => window.qvtest.notice());
  await page.evaluate(() => window.qvtest.end());
  check(said.join(" / ") === "LCD look soft: segments fade, with a shadow (click: strong) / " +
                             "LCD look strong: slow segments, a deeper shadow (click: off)" &&
        differing(exact, strong) > 0 && contrastNotice === "LCD contrast 140 %",
        `the LCD button, clicked twice, says "${said.join(" / ")}" and changes the picture from the next ` +
        `frame (${differing(exact, strong)} pixels differ); the contrast says "${contrastNotice}"`);
  await freshGame();
  const lcdShown = await page.evaluate(() => [document.getElementById("lcd").dataset.level,
                                               document.getElementById("lcd-contrast").value,
                                               document.getElementById("lcd-unlit").value]);
  const reloaded = await page.evaluate((input) => window.qvtest.run(300, input, {drawEvery: true}), INPUT);
  await page.evaluate(() => window.qvtest.end());
  fs.writeFileSync(path.join(work, "input.txt"), INPUT);
  fs.rmSync(path.join(work, "high"), {recursive: true, force: true});
  execFileSync(path.resolve(args.qvplay), ["--headless", "--ticks", "300", "--input", "input.txt", "--lcd",
                                           "strong,contrast=140,unlit=on", "--shot", "300:lcd.png",
                                           path.join(site, "roms", GAME)], {cwd: work, stdio: "pipe"});
  const nativeLcd = decodePng(fs.readFileSync(path.join(work, "lcd.png")), "rgba");
  check(lcdShown.join() === "strong,140,on" && differing(nativeLcd.rgba, reloaded) === 0,
        `after a reload the bar shows LCD ${lcdShown.join(", ")}, and tick 300 is the native player's with ` +
        `--lcd strong,contrast=140,unlit=on (${differing(nativeLcd.rgba, reloaded)} pixels differ)`);

  check(pageErrors.length === 0, `no script errors on the page (${pageErrors.join("; ")})`);
} catch (error) {
  fail(error);
}
await finish("comforts", {browser, served, work});
