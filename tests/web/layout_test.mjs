// The player page's layout in a real browser (Debian's Chromium, headless,
// driven by playwright-core), for a table of windows: phones upright and on
// their side, a small tablet and a desk. With a game running, the picture and
// every touch button lie inside the window, apart from each other; the
// picture is a whole step from 1× up, or below 1× the largest that fits its
// room; the page never scrolls; the touch pad
// and its help line show on touch screens only. On the touch screens,
// pressing Down moves nothing, a thumb sliding from Left to Up lets go of
// Left, and two fingers hold two buttons. A phone turned while a game runs
// is laid out again. Fullscreen takes the pad with the picture. The LCD
// look's button is within reach in every window. Screenshots
// of the phone go to --shots.
//   node layout_test.mjs --site DIR [--shots DIR]
import path from "node:path";
import {checks, launchChromium, newPage, pageOpener, parseArguments, serveSite} from "./support.mjs";

const args = parseArguments(process.argv.slice(2), ["site"]);
const {check, fail, finish} = checks();

const WINDOWS = [
  {name: "phone-portrait", viewport: {width: 390, height: 844}, touch: true, shot: true, turned: {width: 844, height: 390}},
  {name: "phone-landscape", viewport: {width: 844, height: 390}, touch: true, shot: true},
  {name: "tablet-portrait", viewport: {width: 768, height: 1024}, touch: true},
  {name: "desktop", viewport: {width: 1280, height: 800}, touch: false},
];
const GAME = "Egg Catch.qvr";

const served = await serveSite(args.site);

const inside = (box, view) => box && box.x >= -0.5 && box.y >= -0.5 && box.x + box.width <= view.width + 0.5 &&
                              box.y + box.height <= view.height + 0.5;
const overlap = (a, b) => Math.max(0, Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x)) *
                          Math.max(0, Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y)) > 0.5;
const centre = (box, id = 0) => ({x: box.x + box.width / 2, y: box.y + box.height / 2, id});

// The boxes of the picture and of every touch button that is shown, the
// window's size, and what the page would scroll.
async function measure(page) {
  return page.evaluate(() => {
    const box = (element) => {
      const rect = element.getBoundingClientRect();
      return rect.width && rect.height ? {x: rect.x, y: rect.y, width: rect.width, height: rect.height} : null;
    };
    const buttons = {};
    for (const button of document.querySelectorAll("#touch button")) buttons[button.dataset.button] = box(button);
    const shown = (selector) => document.querySelector(selector).offsetParent !== null;
    // The LCD look's button, and whether a tap at its middle reaches it.
    const lcd = box(document.getElementById("lcd"));
    const lcdReached = lcd !== null &&
        document.elementFromPoint(lcd.x + lcd.width / 2, lcd.y + lcd.height / 2) === document.getElementById("lcd");
    return {
      canvas: box(document.getElementById("screen")), buttons, lcd, lcdReached,
      // the room the picture has: the stage less the frame around the picture
      room: {width: document.getElementById("stage").clientWidth - document.getElementById("frame").offsetWidth +
                    document.getElementById("screen").offsetWidth,
             height: document.getElementById("stage").clientHeight - document.getElementById("frame").offsetHeight +
                     document.getElementById("screen").offsetHeight},
      view: {width: innerWidth, height: innerHeight},
      scroll: {width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight},
      padShown: !document.getElementById("touch").hidden,
      touchHelp: shown(".help.touch"), keysHelp: shown(".help.keys"),
    };
  });
}

function checkLayout(name, boxes, touch) {
  const {canvas, view, room} = boxes;
  const factor = canvas.width / 480;
  const fills = Math.min(room.width - canvas.width, room.height - canvas.height) < 2;
  check(inside(canvas, view) && Math.abs(canvas.height - canvas.width * 272 / 480) <= 1 &&
        (factor < 1 ? fills : Number.isInteger(factor)),
        `${name}: the picture (${canvas.width.toFixed(1)} × ${canvas.height.toFixed(1)} at ${canvas.x.toFixed(1)}, ` +
        `${canvas.y.toFixed(1)}, in ${room.width} × ${room.height}) is inside the window at 480:272, ` +
        `a whole step from 1× up or the largest below`);
  check(boxes.scroll.width <= view.width && boxes.scroll.height <= view.height,
        `${name}: the page does not scroll (${boxes.scroll.width} × ${boxes.scroll.height} in ${view.width} × ${view.height})`);
  check(inside(boxes.lcd, view) && boxes.lcdReached && !overlap(boxes.lcd, canvas),
        `${name}: the LCD look's button is inside the window, beside the picture, and a tap reaches it`);
  check(boxes.padShown === touch && boxes.touchHelp === touch && boxes.keysHelp === !touch,
        `${name}: the touch pad and its help line are ${touch ? "shown" : "hidden"}, the keys' help line ${touch ? "hidden" : "shown"}`);
  if (!touch) return;
  const entries = Object.entries(boxes.buttons);
  const outside = entries.filter(([, box]) => !inside(box, view)).map(([button]) => button);
  check(outside.length === 0, `${name}: every touch button is inside the window (${outside.join(", ") || "all are"})`);
  const crossing = [];
  for (let i = 0; i < entries.length; ++i) {
    if (entries[i][1] && overlap(entries[i][1], canvas)) crossing.push(`${entries[i][0]} and the picture`);
    for (let k = i + 1; k < entries.length; ++k)
      if (entries[i][1] && entries[k][1] && overlap(entries[i][1], entries[k][1]))
        crossing.push(`${entries[i][0]} and ${entries[k][0]}`);
  }
  check(crossing.length === 0, `${name}: no touch button overlaps another or the picture (${crossing.join(", ") || "none does"})`);
}

// The buttons the game saw on one tick, by name.
async function stepButtons(page) {
  return page.evaluate(async () => {
    const bits = await window.qvtest.step();
    return Object.keys(BITS).filter((name) => bits & BITS[name]).sort().join("+") || "-";
  });
}

async function checkTouches(name, page, cdp, boxes) {
  const {buttons} = boxes;
  const touch = (type, touchPoints) => cdp.send("Input.dispatchTouchEvent", {type, touchPoints});

  await touch("touchStart", [centre(buttons.down)]);
  const withDown = await stepButtons(page);
  await touch("touchEnd", []);
  const afterDown = await stepButtons(page);
  check(withDown === "down" && afterDown === "-", `${name}: a touch on ▼ holds Down while it lasts (${withDown}, then ${afterDown})`);

  const after = await measure(page);
  const shifted = Object.keys(buttons).filter((button) => JSON.stringify(buttons[button]) !== JSON.stringify(after.buttons[button]));
  check(shifted.length === 0 && JSON.stringify(after.canvas) === JSON.stringify(boxes.canvas),
        `${name}: pressing and releasing ▼ moves nothing (${shifted.join(", ") || "nothing moved"})`);

  // A thumb sliding from ◀ over the corner to ▲.
  const from = centre(buttons.left), to = centre(buttons.up);
  await touch("touchStart", [from]);
  const atLeft = await stepButtons(page);
  for (let i = 1; i <= 8; ++i)
    await touch("touchMove", [{x: from.x + (to.x - from.x) * i / 8, y: from.y + (to.y - from.y) * i / 8, id: 0}]);
  const atUp = await stepButtons(page);
  await touch("touchEnd", []);
  const lifted = await stepButtons(page);
  check(atLeft === "left" && atUp === "up" && lifted === "-",
        `${name}: a thumb sliding from ◀ to ▲ holds Left, then Up alone, then nothing (${atLeft}, ${atUp}, ${lifted})`);

  // Two fingers: the d-pad and a face button at once, then ✕ lifted.
  await touch("touchStart", [centre(buttons.right, 1)]);
  await touch("touchStart", [centre(buttons.right, 1), centre(buttons.cross, 2)]);
  const both = await stepButtons(page);
  await touch("touchEnd", [centre(buttons.cross, 2)]);  // Chromium lifts the points named, or all with none
  const rightOnly = await stepButtons(page);
  await touch("touchEnd", []);
  const none = await stepButtons(page);
  check(both === "cross+right" && rightOnly === "right" && none === "-",
        `${name}: ▶ and ✕ held by two fingers at once, then ▶ alone, then nothing (${both}, ${rightOnly}, ${none})`);
}

const browser = await launchChromium(["--force-color-profile=srgb"]);
try {
  for (const window of WINDOWS) {
    const {context, page, errors} = await newPage(browser, window.touch
        ? {viewport: window.viewport, deviceScaleFactor: 3, hasTouch: true, isMobile: true}
        : {viewport: window.viewport});
    await pageOpener(page, served.base + "/")();
    await page.evaluate(async (game) => {
      await window.qvtest.start(game, "roms/" + game);
      await window.qvtest.run(240, "1 -\n30 cross\n32 -\n");
    }, GAME);
    const boxes = await measure(page);
    checkLayout(window.name, boxes, window.touch);
    if (window.shot && args.shots) await page.screenshot({path: path.join(args.shots, window.name + ".png")});
    if (window.touch) await checkTouches(window.name, page, await context.newCDPSession(page), boxes);
    if (window.turned) {  // the phone turned while the game runs: the layout follows
      await page.setViewportSize(window.turned);
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      checkLayout(`${window.name}, turned on its side`, await measure(page), window.touch);
    }

    // Fullscreen: the whole player, the pad with it.
    await page.click("#fullscreen");
    await page.waitForFunction(() => document.fullscreenElement !== null, null, {timeout: 5000}).catch(() => {});
    const fullscreen = await page.evaluate(() => document.fullscreenElement && document.fullscreenElement.id);
    check(fullscreen === "player", `${window.name}: fullscreen shows the whole player (${fullscreen})`);
    checkLayout(`${window.name}, fullscreen`, await measure(page), window.touch);
    await page.evaluate(() => window.qvtest.end());
    check(errors.length === 0, `${window.name}: no script errors on the page (${errors.join("; ")})`);
    await context.close();
  }
} catch (error) {
  fail(error);
}
await finish("layout", {browser, served});
