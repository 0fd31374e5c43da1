// Controller input: one sample per tick becomes the held and newly pressed
// button tables and then the script host's button slots; L with R (or Escape)
// leaves the game, and Select reaches the game as a one-tick press.
#include <SDL/SDL.h>

#include <algorithm>
#include <iterator>

#include "platform/platform.h"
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
  BOTON_NINGUNO_9 = 9,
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

// Shell button index → host slot, in the order the slots are set. L (slot 9)
// is handled on its own because of the L-with-R command.
struct slot_t {
  int index;
  int slot;
};
const slot_t slots_before_l[] = {
    {BOTON_ARRIBA, 1}, {BOTON_ABAJO, 2},    {BOTON_IZQUIERDA, 3}, {BOTON_DERECHA, 4},
    {BOTON_CRUZ, 6},   {BOTON_CIRCULO, 5},  {BOTON_CUADRADO, 8},  {BOTON_TRIANGULO, 7},
};
const slot_t slots_after_l[] = {{BOTON_R, 10}, {BOTON_NINGUNO_9, 11}, {BOTON_START, 16}};
constexpr int SLOT_L1 = 9;

}  // namespace

void vdRellenaBotones() {
  std::fill(std::begin(ashPulsaciones), std::end(ashPulsaciones), 0);
  uint32_t buttons = game_buttons(platform_read_buttons());
  ashBotones[8] = 0;
  ashBotones[9] = 0;
  for (const boton_t& boton : botones) {
    bool held = (buttons & boton.bit) != 0;
    ashBotones[boton.index] = held ? 1 : 0;
    ashPulsaciones[boton.index] = held && (ancientButtons & boton.bit) == 0 ? 1 : 0;
  }
  ancientButtons = buttons;
}

void vdInput() {
  vdRellenaBotones();
  for (int slot = 0; slot < QVLUA_BUTTONS; ++slot) qvlua_set_button(&state, slot, 0);
  for (const slot_t& mapping : slots_before_l)
    if (ashBotones[mapping.index]) qvlua_set_button(&state, mapping.slot, 1);
  if (ashBotones[BOTON_L]) {
    if (ashBotones[BOTON_R]) salirderom = 1;
    qvlua_set_button(&state, SLOT_L1, 1);
  }
  for (const slot_t& mapping : slots_after_l)
    if (ashBotones[mapping.index]) qvlua_set_button(&state, mapping.slot, 1);
  if (ashPulsaciones[BOTON_SELECT]) {
    if (screen != nullptr) SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
    qvlua_set_button(&state, QVLUA_SELECT_SLOT, 1);
  }
  // The desktop's own way out of a game.
  if (platform_take_escape()) salirderom = 1;
}
