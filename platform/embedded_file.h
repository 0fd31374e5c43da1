// A file compiled into the program by the assembler: NAME and NAME_end mark
// its bytes (the font of the player's notices, the window's icon).
#pragma once

#define QVPLAY_EMBED_FILE(name, path)       \
  asm(".section .rodata\n"                  \
      ".balign 16\n"                        \
      ".global " #name "\n" #name ":\n"     \
      ".incbin \"" path "\"\n"              \
      ".global " #name "_end\n" #name "_end:\n" \
      ".previous\n");                       \
  extern "C" const unsigned char name[];    \
  extern "C" const unsigned char name##_end[]
