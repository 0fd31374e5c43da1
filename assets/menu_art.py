# The menu's scene: background, title bar, the handheld on the right whose
# screen shows the highlighted game, the list panel and the cursor (the menu
# writes its keys, as bound, under the panel). qvr pictures
# (tools/menu_pictures.cpp) draws a game's pictures on the same background
# and handheld; a change here belongs there too.
from artlib import (Canvas, TITLE_LETTERS, draw_dot_text, draw_pixel_text, draw_segment_digit, hex_colour, mix,
                    polygon_distance, rounded_rect_distance)

WIDTH, HEIGHT = 480, 272
HEADER = 60                       # the title bar; a game's large picture starts below it
PANEL = (20, 80, 306, 152)        # where the menu draws rectangle.png, and its size
LCD = (340, 86, 128, 96)          # the handheld's screen: where a game's small picture goes

BACKGROUND = [(0.0, hex_colour("1d1542")), (0.55, hex_colour("142447")), (1.0, hex_colour("0a2a36"))]
HEADER_STOPS = [(0.0, hex_colour("33246b")), (1.0, hex_colour("1c1446"))]
ACCENT = hex_colour("ff9a3d")
GOLD = hex_colour("ffe07a")
CYAN = hex_colour("5ad1e8")
LCD_COLOUR = hex_colour("aab89b")
LCD_INK = hex_colour("1e2418")
DEFAULT_BODY = hex_colour("d8d2c0")


def draw_background(canvas):
    canvas.vertical_gradient(0, 0, WIDTH, HEIGHT, BACKGROUND)
    # A faint dot grid, like the pixel matrix of a big LCD.
    for y in range(HEADER + 4, HEIGHT, 6):
        for x in range(3, WIDTH, 6):
            canvas.blend(x, y, (255, 255, 255), 0.05)
    canvas.glow(400, 160, 150, hex_colour("3a7bd5"), 0.18)
    canvas.glow(120, 250, 170, hex_colour("8a3dd5"), 0.10)


def draw_header(canvas):
    canvas.vertical_gradient(0, 0, WIDTH, HEADER, HEADER_STOPS)
    for x in range(WIDTH):
        canvas.blend(x, HEADER - 3, ACCENT, 1.0)
        canvas.blend(x, HEADER - 2, mix(ACCENT, (0, 0, 0), 0.35), 1.0)
        canvas.blend(x, HEADER - 1, (0, 0, 0), 0.5)
    # The title in an LCD dot matrix: unlit dots behind, lit dots with a shadow.
    cell, left, top = 5, 20, 7
    draw_dot_text(canvas, "qvplay", left + 2, top + 2, cell, (10, 6, 30), font=TITLE_LETTERS)
    draw_dot_text(canvas, "qvplay", left, top, cell,
                  lambda x, y: mix(GOLD, ACCENT, (y - top) / (9 * cell)),
                  font=TITLE_LETTERS, unlit=((255, 255, 255), 0.07))
    draw_dot_text(canvas, "LCD GAME PLAYER", 218, 14, 2, (235, 230, 255), dot=2)
    draw_pixel_text(canvas, "IN A GAME, HOLD ENTER TO SEE ITS KEYS", 218, 33, CYAN, 0.9)
    draw_pixel_text(canvas, "ESC OR L+R RETURNS HERE", 218, 43, CYAN, 0.9)


def draw_lcd_clock(canvas, left, top):
    """The handheld's idle screen: a clock, with the unlit segments showing."""
    unlit = (LCD_INK, 0.09)
    digit_w, digit_h, gap = 20, 36, 6
    total = 4 * digit_w + 3 * gap + 8
    x = left + (LCD[2] - total) // 2
    y = top + (LCD[3] - digit_h) // 2 - 4
    for index, digit in enumerate("1200"):
        draw_segment_digit(canvas, digit, x, y, digit_w, digit_h, 4, LCD_INK, unlit)
        x += digit_w + gap
        if index == 1:
            canvas.rounded_rect(x - 2, y + 10, x + 2, y + 14, 1, LCD_INK)
            canvas.rounded_rect(x - 2, y + 22, x + 2, y + 26, 1, LCD_INK)
            x += 8
    draw_pixel_text(canvas, "AM", left + 8, top + LCD[3] - 14, LCD_INK, 0.85)
    draw_pixel_text(canvas, "GAME A", left + LCD[2] - 44, top + LCD[3] - 14, LCD_INK, 0.25)


def draw_handheld(canvas, body, label):
    lx, ly, lw, lh = LCD
    x0, y0, x1, y1 = lx - 14, ly - 18, lx + lw + 10, 248
    shade = mix(body, (0, 0, 0), 0.35)
    light = mix(body, (255, 255, 255), 0.35)
    canvas.rounded_rect(x0 + 3, y0 + 4, x1 + 3, y1 + 4, 14, (0, 0, 0), 0.35)
    canvas.rounded_rect(x0, y0, x1, y1, 14, lambda x, y: mix(light, body, min(1, (y - y0) / 40)))
    canvas.rounded_frame(x0, y0, x1, y1, 14, 2, shade, 0.6)
    # Bezel and screen.
    canvas.rounded_rect(lx - 7, ly - 7, lx + lw + 7, ly + lh + 7, 6, hex_colour("25282e"))
    canvas.rounded_rect(lx, ly, lx + lw, ly + lh, 1, LCD_COLOUR)
    for i in range(4):
        for x in range(lx, lx + lw):
            canvas.blend(x, ly + i, (0, 0, 0), 0.12 * (4 - i) / 4)
    # The label under the screen, centred.
    width = len(label) * 6 - 1
    draw_pixel_text(canvas, label, lx + (lw - width) // 2, ly + lh + 10, shade, 1.0)
    # Direction pad and two buttons.
    cx, cy = x0 + 28, 222
    canvas.rounded_rect(cx - 13, cy - 4, cx + 13, cy + 4, 2, hex_colour("2a2c33"))
    canvas.rounded_rect(cx - 4, cy - 13, cx + 4, cy + 13, 2, hex_colour("2a2c33"))
    for bx, by in ((x1 - 40, 228), (x1 - 20, 214)):
        canvas.circle(bx + 1, by + 2, 8, (0, 0, 0), 0.3)
        canvas.circle(bx, by, 8, hex_colour("c8323c"))
        canvas.circle(bx - 2, by - 2, 3, (255, 255, 255), 0.25)


def draw_scene(body=DEFAULT_BODY, label="QVPLAY", lcd=None):
    """The whole 480 × 272 screen as the menu shows it when no game picture
    covers it; `lcd` is drawn on the handheld's screen (a clock when None)."""
    canvas = Canvas(WIDTH, HEIGHT)
    draw_background(canvas)
    draw_header(canvas)
    draw_handheld(canvas, body, label)
    if lcd is None:
        draw_lcd_clock(canvas, LCD[0], LCD[1])
    else:
        canvas.paste(lcd, LCD[0], LCD[1])
    return canvas


def draw_panel():
    """The list panel: a heading strip, then nine rows of 14 pixels from y 19.
    Outside its rounded corners it is magenta, the colour key."""
    _, _, width, height = PANEL
    panel = Canvas(width, height, hex_colour("141c3c"))
    fill = (hex_colour("111a30"), hex_colour("0b1122"))
    panel.rounded_rect(0, 0, width, height, 8, lambda x, y: mix(fill[0], fill[1], y / height))
    panel.fill_sdf((0, 0, width, 19), lambda x, y: max(y - 19, -y, 2 - x, x - (width - 2)),
                   lambda x, y: mix(hex_colour("2b3d74"), hex_colour("16213f"), y / 19))
    for row in range(1, 9, 2):
        top = 19 + 14 * row
        for y in range(top, top + 14):
            for x in range(3, width - 3):
                panel.blend(x, y, (255, 255, 255), 0.035)
    panel.rounded_frame(0, 0, width, height, 8, 2, CYAN, 0.9)
    panel.rounded_frame(2, 2, width - 2, height - 2, 6, 1, (0, 0, 0), 0.5)
    panel.key_outside(rounded_rect_distance(0, 0, width, height, 8))
    return panel


def draw_cursor():
    """A small arrow pointing at the highlighted name, on a magenta key."""
    cursor = Canvas(12, 13, hex_colour("111a30"))
    outline = [(0.5, 0.5), (11.5, 6.5), (0.5, 12.5), (3.5, 6.5)]
    cursor.polygon(outline, hex_colour("5a2a00"))
    cursor.polygon([(2, 2.6), (9.3, 6.5), (2, 10.4), (4.4, 6.5)],
                   lambda x, y: mix(GOLD, ACCENT, abs(y - 6.5) / 4))
    cursor.key_outside(polygon_distance(outline))
    return cursor
