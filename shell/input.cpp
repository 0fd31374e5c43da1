// Controller input: one sample per tick becomes the held and newly pressed
// button tables and then the script host's button slots; L with R (or Escape)
// leaves the game, and Select reaches the game as a one-tick press.
#include <algorithm>
#include <iterator>

#include "platform/platform.h"
#include "shell/commands.h"
#include "shell/shell.h"

uint32_t ancientButtons = 0;
int16_t ashBotones[20];
int16_t ashPulsaciones[20];

namespace {

enum : int {
  BOTON_ARRIBA = 0,
  BOTON_ABAJO = 1,
  BOTON_IZQUIERDA = 2,
  BOTON_DERECHA = 3,
  BOTON_CRUZ = 4,
  BOTON_CIRCULO = 5,
  BOTON_CUADRADO = 6,
  BOTON_TRIANGULO = 7,
  BOTON_START = 10,
  BOTON_SELECT = 11,
  BOTON_L = 12,
  BOTON_R = 13,
};

struct boton_t {
  int index;
  uint32_t bit;
};
const boton_t botones[] = {
    {BOTON_ARRIBA, PSP_UP},         {BOTON_ABAJO, PSP_DOWN},        {BOTON_IZQUIERDA, PSP_LEFT},
    {BOTON_DERECHA, PSP_RIGHT},     {BOTON_CRUZ, PSP_CROSS},        {BOTON_CIRCULO, PSP_CIRCLE},
    {BOTON_CUADRADO, PSP_SQUARE},   {BOTON_TRIANGULO, PSP_TRIANGLE}, {BOTON_START, PSP_START},
    {BOTON_SELECT, PSP_SELECT},     {BOTON_L, PSP_LTRIGGER},        {BOTON_R, PSP_RTRIGGER},
};

}  // namespace

void vdRellenaBotones() {
  std::fill(std::begin(ashPulsaciones), std::end(ashPulsaciones), 0);
  uint32_t buttons = platform_read_buttons();
  ashBotones[8] = 0;
  ashBotones[9] = 0;
  for (const boton_t& boton : botones) {
    bool held = (buttons & boton.bit) != 0;
    ashBotones[boton.index] = held ? 1 : 0;
    ashPulsaciones[boton.index] = held && (ancientButtons & boton.bit) == 0 ? 1 : 0;
  }
  ancientButtons = buttons;
}

tick_buttons_t read_tick_buttons() {
  const uint32_t previous = ancientButtons;
  vdRellenaBotones();
  return {ancientButtons, ancientButtons & ~previous, command_take(command_t::back)};
}

void vdInput() {
  const tick_buttons_t buttons = read_tick_buttons();
  // The desktop's own way out of a game.
  if (buttons.escape) salirderom = 1;
  pixels_t shown = player_screen;
  if (game_input(&state, buttons.held, buttons.pressed, player_screen.pixels != nullptr ? &shown : nullptr))
    salirderom = 1;
}
