// The X11 keyboard model: the keycode-to-keysym map read from the server, the
// core protocol's rules for choosing a keysym from the modifier state, and the
// translation of keysyms into named keys and characters.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tarvik/pkg/ui/native/native.h"

namespace tarvik::native {

inline constexpr uint32_t xShiftMask = 1;
inline constexpr uint32_t xLockMask = 2;
inline constexpr uint32_t xControlMask = 4;
inline constexpr uint32_t xMod1Mask = 8;
inline constexpr uint32_t xMod4Mask = 64;
inline constexpr uint32_t xButton1Mask = 256;

inline constexpr uint32_t keysymNoSymbol = 0;
inline constexpr uint32_t keysymNumLock = 0xFF7F;
inline constexpr uint32_t keysymModeSwitch = 0xFF7E;
inline constexpr uint32_t keysymCapsLock = 0xFFE5;
inline constexpr uint32_t keysymShiftLock = 0xFFE6;

struct x11Keymap {
  int minKeycode = 0;
  int perCode = 0;
  std::vector<uint32_t> syms;
  uint16_t numLock = 0;     // state bit of the modifier carrying Num_Lock
  uint16_t modeSwitch = 0;  // state bit of the modifier carrying Mode_switch
  bool lockIsCaps = false;
  bool lockIsShift = false;

  // The keysym in column col of keycode code, 0 outside the map.
  uint32_t symbol(int code, int col) const;
  // Learns Num_Lock, Mode_switch and the meaning of Lock from the modifier
  // map: 8 rows (Shift, Lock, Control, Mod1..Mod5) of perModifier keycodes.
  void setModifiers(const uint8_t* keycodes, int perModifier);
  // The keysym that keycode gives in the given state.
  uint32_t lookup(int code, uint32_t state) const;
};

// Lower and upper case of a keysym.
std::pair<uint32_t, uint32_t> convertCase(uint32_t keysym);
bool isKeypad(uint32_t keysym);
// The character a keysym types, 0 for none.
int32_t keysymRune(uint32_t keysym);
Key keysymKey(uint32_t keysym);

// Translations of an X11 state mask and button number.
Modifiers x11Modifiers(uint32_t state);
ButtonMask x11Buttons(uint32_t state);
Button x11Button(uint32_t button);
// Wheel steps of a wheel button (4 to 7); false for other buttons.
bool x11Wheel(uint32_t button, double* wx, double* wy);

}  // namespace tarvik::native
