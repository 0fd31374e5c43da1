// The page's links, offline use and saves file in a real browser (Debian's
// Chromium, headless, driven by playwright-core): a game's link opens it and
// Back returns to the list; once the service worker holds the site, the page
// opens and plays with the network gone, and a new build replaces the cache;
// the saves exported, the database deleted and the file imported give the
// game its value record back; a damaged file is refused, saying why, and
// changes nothing.
//   node offline_test.mjs --site DIR
import {execFileSync} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {TESTS, checks, deleteDatabase, keepVersion1, launchChromium, newPage, pageOpener, parseArguments,
        serveSite} from "./support.mjs";

const args = parseArguments(process.argv.slice(2), ["site"]);
const work = fs.mkdtempSync(path.join(os.tmpdir(), "qvplay-offline-"));
// A copy of the site, which the test builds anew.
const site = path.join(work, "site");
fs.cpSync(path.resolve(args.site), site, {recursive: true});
const webSources = path.join(TESTS, "..", "..", "web");
const {check, fail, finish} = checks();

// ---- A static server for the site, which can be taken down.

const served = await serveSite(site);

const GAME = "Egg Catch.qvr";
const siteFiles = (folder, prefix = "") => fs.readdirSync(folder, {withFileTypes: true}).flatMap((entry) =>
    entry.isDirectory() ? siteFiles(path.join(folder, entry.name), prefix + entry.name + "/") : [prefix + entry.name]);
const siteVersion = () => /const SITE_VERSION = "([0-9a-f]+)"/.exec(fs.readFileSync(path.join(site, "service_worker.js"), "utf8"))[1];

const browser = await launchChromium(["--autoplay-policy=no-user-gesture-required"]);
const {context, page, errors: consoleErrors} =
    await newPage(browser, {viewport: {width: 1280, height: 900}, acceptDownloads: true});
const openPage = pageOpener(page, served.base + "/");
const state = () => page.evaluate(() => ({
  game: new URLSearchParams(location.search).get("game"), search: location.search,
  list: !document.getElementById("list").hidden, playing: window.qvtest.playing(),
  title: document.getElementById("title").textContent, error: window.qvtest.error(),
}));
const playingNow = () => page.waitForFunction(() => window.qvtest.playing(), null, {timeout: 10000});
const listNow = () => page.waitForFunction(() => !document.getElementById("list").hidden && !window.qvtest.playing(),
                                           null, {timeout: 10000});

// The value record and the quick save of a game, as the page keeps them.
const stored = (name) => page.evaluate(async (name) => {
  const database = await valueStore.open();
  const read = (store) => new Promise((resolve) => {
    const request = database.transaction(store).objectStore(store).get(name);
    request.onsuccess = () => resolve(request.result === undefined ? null : request.result);
  });
  const values = await read("values");
  return {values: values && Array.from(new Uint8Array(values)), save: await read("saves")};
}, name);
async function importFile(file) {
  await page.evaluate(() => { document.getElementById("saves-report").textContent = ""; });
  await page.setInputFiles("#import", file);
  await page.waitForFunction(() => document.getElementById("saves-report").textContent !== "", null, {timeout: 10000});
  return page.evaluate(() => ({text: document.getElementById("saves-report").textContent,
                               refused: document.getElementById("saves-report").classList.contains("refused")}));
}

try {
  // ---- Links: the list's game gets its address, Back and Forward leave and
  // start it, the page's Back leaves it; a link opens its game, the page's
  // other parameters kept; a link to no game shows the list, saying so.
  await openPage("");
  await page.locator("#games button", {hasText: "Egg Catch"}).click();
  await playingNow();
  const chosen = await state();
  await page.goBack();
  await listNow();
  const back = await state();
  await page.goForward();
  await playingNow();
  const forward = await state();
  await page.click("#back");
  await listNow();
  await page.waitForFunction(() => !location.search.includes("game="), null, {timeout: 5000});
  const left = await state();
  check(chosen.game === GAME && chosen.title === "Egg Catch" && back.game === null && back.list &&
        forward.game === GAME && forward.playing && left.game === null && left.list,
        `choosing Egg Catch links it (${chosen.search}), Back returns to the list (${back.search}), Forward plays ` +
        `it again, and the page's Back leaves it (${left.search})`);

  await openPage("?touch&game=Egg%20Catch.qvr");
  await playingNow();
  const linked = await state();
  await page.click("#back");
  await listNow();
  const unlinked = await state();
  await openPage("?game=Nothing.qvr");
  const nowhere = await state();
  check(linked.title === "Egg Catch" && unlinked.search === "?touch" && nowhere.list && !nowhere.playing &&
        nowhere.error === "No game Nothing.qvr here",
        `a link plays its game, and leaving it keeps ?touch (${unlinked.search}); a link to no game shows the ` +
        `list, saying "${nowhere.error}"`);

  // ---- Offline: the service worker holds every file of the site, under the
  // build's version; with the network off and the server down, the page
  // reloads and plays a bundled game.
  await openPage();
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, {timeout: 10000});
  const cached = await page.evaluate(async () => {
    const names = await caches.keys();
    const urls = await (await caches.open(names[0])).keys();
    return {names, paths: urls.map((request) => decodeURIComponent(new URL(request.url).pathname))};
  });
  const missing = siteFiles(site).filter((file) => file !== "service_worker.js" && !cached.paths.includes("/" + file));
  check(cached.names.length === 1 && cached.names[0].endsWith(siteVersion()) && missing.length === 0 &&
        cached.paths.includes("/"),
        `the service worker's cache ${cached.names.join(", ")} holds the site's ${cached.paths.length} files ` +
        `(missing: ${missing.join(", ") || "none"})`);

  await context.setOffline(true);
  served.down = true;
  await openPage();
  const offline = await page.evaluate(async (name) => {
    const listed = document.querySelectorAll("#games li").length;
    await window.qvtest.start(name);
    const pixels = await window.qvtest.run(120, "1 -\n30 cross\n32 -\n");
    await window.qvtest.end();
    return {listed, drawn: pixels.some((value, i) => i % 4 !== 3 && value !== 0), error: window.qvtest.error()};
  }, GAME);
  check(offline.listed >= 2 && offline.drawn && offline.error === "",
        `offline, the page lists ${offline.listed} games and plays ${GAME} (${offline.error || "no error"})`);
  served.down = false;
  await context.setOffline(false);

  // A new build (another list) is a new version: a reload installs it, its
  // cache replaces the old one, and the next reload shows the new list.
  const oldVersion = siteVersion();
  const list = JSON.parse(fs.readFileSync(path.join(site, "games.json"), "utf8"));
  list[0].title += " (new build)";
  fs.writeFileSync(path.join(site, "games.json"), JSON.stringify(list));
  execFileSync("python3", ["-c", "import sys; sys.path.insert(0, sys.argv[1]); import make_site; " +
                                 "make_site.write_service_worker(sys.argv[2])", webSources, site], {stdio: "pipe"});
  const newVersion = siteVersion();
  await openPage();
  // The browser looks for the new worker a moment after the page loads.
  for (let waited = 0; waited < 20000; waited += 200) {
    const names = await page.evaluate(() => caches.keys());
    if (names.length === 1 && names[0].endsWith(newVersion)) break;
    await page.waitForTimeout(200);
  }
  await openPage();
  const first = await page.evaluate(() => document.querySelector("#games .name").textContent);
  const cachesAfter = await page.evaluate(() => caches.keys());
  check(newVersion !== oldVersion && cachesAfter.length === 1 && cachesAfter[0].endsWith(newVersion) &&
        first.endsWith("(new build)"),
        `a new build's version ${newVersion} (was ${oldVersion}) replaces the cache (${cachesAfter.join(", ")}), ` +
        `and the page shows its list ("${first}")`);

  // ---- The saves file. A value record kept by an older page (the database's
  // first version, with no quick saves) and a quick save, exported; the
  // database deleted; the file imported gives both back.
  const record = Array.from({length: 777}, (_, i) => (i * 7 + 3) & 0xFF);
  const quickSave = "qvplay quick save\ntick 120\n";
  await page.evaluate(deleteDatabase);
  await page.evaluate(keepVersion1, [GAME, record]);
  const upgraded = await page.evaluate(async (name) => Array.from((await valueStore.load(name)) || []), GAME);
  await page.evaluate(async ([name, text]) => {
    const transaction = (await valueStore.open()).transaction("saves", "readwrite");
    transaction.objectStore("saves").put(text, name);
    await new Promise((done) => { transaction.oncomplete = done; });
  }, [GAME, quickSave]);
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#export")]);
  const exportedPath = path.join(work, download.suggestedFilename());
  await download.saveAs(exportedPath);
  const exported = JSON.parse(fs.readFileSync(exportedPath, "utf8"));
  check(download.suggestedFilename() === "qvplay-saves.json" && exported.format === "qvplay-saves" &&
        exported.version === 1 && upgraded.join() === record.join() &&
        Buffer.from(exported.values[GAME], "base64").equals(Buffer.from(record)) && exported.saves[GAME] === quickSave,
        `the older database's record is kept, and exported with the quick save to ${download.suggestedFilename()}`);

  await openPage();  // no connection to the database, so that it can be deleted
  const deleted = await page.evaluate(() => new Promise((done) => {
    const request = indexedDB.deleteDatabase("qvplay");
    request.onsuccess = () => done(true);
    request.onerror = request.onblocked = () => done(false);
  }));
  const empty = await stored(GAME);
  const imported = await importFile(exportedPath);
  const restored = await stored(GAME);
  check(deleted && empty.values === null && !imported.refused && restored.values.join() === record.join() &&
        restored.save === quickSave && (await page.evaluate((name) => window.qvtest.values(name), GAME)).join() === record.join(),
        `after the database is deleted, importing the file restores the record and the quick save ("${imported.text}")`);

  // Damaged files: each refused with its reason, and nothing of it written,
  // not even its sound parts.
  const good = Buffer.from(record.map((byte) => byte ^ 0xFF)).toString("base64");
  const file = (values, saves = {}, extra = {}) => JSON.stringify({format: "qvplay-saves", version: 1, values, saves, ...extra});
  const damaged = [
    {text: '{"format": "qvplay-saves", "version": 1, "values": {', reason: "it is not a JSON file"},
    {text: JSON.stringify({format: "other", version: 1, values: {}, saves: {}}), reason: "it is not a qvplay saves file"},
    {text: JSON.stringify({format: "qvplay-saves", version: 2, values: {}, saves: {}}), reason: "version 2"},
    {text: file({"Other.qvr": good, [GAME]: Buffer.alloc(776).toString("base64")}), reason: "776 bytes, not 777"},
    {text: file({[GAME]: good.slice(0, -4) + "AA A"}), reason: "not base64"},
    {text: file({"Other.qvr": good, "notes.txt": good}), reason: '"notes.txt" is not the name of a game file'},
    {text: file({"Other.qvr": good}, {[GAME]: 7}), reason: "the quick save of Egg Catch.qvr is not text"},
    {text: file({"Other.qvr": good}, {}, {extra: 1}), reason: 'unknown part "extra"'},
  ];
  for (const {text, reason} of damaged) {
    const report = await importFile({name: "damaged.json", mimeType: "application/json", buffer: Buffer.from(text)});
    const after = await stored(GAME), other = await stored("Other.qvr");
    check(report.refused && report.text.startsWith("damaged.json was not imported: ") && report.text.includes(reason) &&
          after.values.join() === record.join() && after.save === quickSave && other.values === null,
          `a damaged file is refused and changes nothing: "${report.text}"`);
  }

  check(consoleErrors.length === 0, `no script errors on the page (${consoleErrors.join("; ")})`);
} catch (error) {
  fail(error);
}
await finish("offline", {browser, served, work});
