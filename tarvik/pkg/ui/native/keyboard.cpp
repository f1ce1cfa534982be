/*
 * Turns raw X11 key and pointer numbers into keysyms, named keys, characters and button masks.
 * Once the keysym table and then the modifier map are loaded, lookup picks one keysym for a
 * keycode and state; keysymKey and keysymRune each translate that keysym, so one key may give a
 * named key, a character, both or neither. The state mask and button translations need no keymap.
 */
#include "tarvik/pkg/ui/native/keyboard.h"

namespace tarvik::native {

// The keycode check keeps the subtraction from going negative before the cast to size_t, and the
// column check keeps a read out of the next keycode's row. With minKeycode 10 and perCode 4, code
// 12 and column 1 give index 2 * 4 + 1 = 9.
uint32_t x11Keymap::symbol(int code, int col) const {
  if (code < minKeycode || col < 0 || col >= perCode) return keysymNoSymbol;
  size_t i = static_cast<size_t>(code - minKeycode) * static_cast<size_t>(perCode) + static_cast<size_t>(col);
  return i < syms.size() ? syms[i] : keysymNoSymbol;
}

// Needs minKeycode, perCode and syms filled in first, because keycodes are resolved through
// symbol(). Reads 8 * perModifier bytes and starts from cleared results, so it can be called
// again.
void x11Keymap::setModifiers(const uint8_t* keycodes, int perModifier) {
  numLock = 0;
  modeSwitch = 0;
  lockIsCaps = false;
  lockIsShift = false;
  for (int row = 0; row < 8; row++) {
    for (int k = 0; k < perModifier; k++) {
      int code = keycodes[row * perModifier + k];
      if (code == 0) continue;
      for (int col = 0; col < perCode; col++) {
        uint32_t sym = symbol(code, col);
        if (row == 1) {
          if (sym == keysymCapsLock) lockIsCaps = true;
          if (sym == keysymShiftLock) lockIsShift = true;
        } else if (row >= 3) {
          // The row number is the bit position in the state mask: row 4 gives 1 << 4 = 16. If
          // several rows carry the keysym, the highest one wins.
          if (sym == keysymNumLock) numLock = static_cast<uint16_t>(1u << row);
          if (sym == keysymModeSwitch) modeSwitch = static_cast<uint16_t>(1u << row);
        }
      }
    }
  }
}

uint32_t x11Keymap::lookup(int code, uint32_t state) const {
  int group = 0;
  // The second group is used only if it holds a symbol for this key; otherwise Mode_switch would
  // leave a one-group key with no keysym.
  if (modeSwitch != 0 && (state & modeSwitch) != 0 && (symbol(code, 2) != 0 || symbol(code, 3) != 0)) group = 2;
  uint32_t first = symbol(code, group);
  uint32_t second = symbol(code, group + 1);
  // A lone letter stands for both of its cases, so 'b' acts as 'b' and 'B'; a lone symbol without
  // case fills both columns.
  if (second == keysymNoSymbol) {
    auto [lower, upper] = convertCase(first);
    if (lower != upper) {
      first = lower;
      second = upper;
    } else {
      second = first;
    }
  }
  const bool shift = (state & xShiftMask) != 0;
  const bool lock = (state & xLockMask) != 0;
  // Num Lock reverses the keypad's columns: for 0xFF95 and 0xFFB7 it gives 0xFFB7, and Shift
  // brings back 0xFF95.
  if (numLock != 0 && (state & numLock) != 0 && isKeypad(second)) {
    if (shift || (lock && lockIsShift)) return first;
    return second;
  }
  if (!shift && !lock) return first;
  // Caps Lock changes the case of the chosen column instead of switching columns, so '1' stays
  // '1'.
  if (!shift && lock && lockIsCaps) return convertCase(first).second;
  if (shift && lock && lockIsCaps) return convertCase(second).second;
  if (shift) return second;
  if (lock && lockIsShift) return second;
  return first;
}

// 0xD7 and 0xF7 sit among the Latin-1 letters but are the multiplication and division signs, so
// they come back unchanged.
std::pair<uint32_t, uint32_t> convertCase(uint32_t k) {
  if ((k >= 0x41 && k <= 0x5A) || (k >= 0xC0 && k <= 0xD6) || (k >= 0xD8 && k <= 0xDE)) return {k + 0x20, k};
  if ((k >= 0x61 && k <= 0x7A) || (k >= 0xE0 && k <= 0xFE && k != 0xF7)) return {k, k - 0x20};
  if (k >= 0x1000000) {
    uint32_t u = k - 0x1000000;
    if (u >= 0x41 && u <= 0x5A) return {k + 0x20, k};
    if (u >= 0x61 && u <= 0x7A) return {k, k - 0x20};
  }
  return {k, k};
}

bool isKeypad(uint32_t k) { return k >= 0xFF80 && k <= 0xFFBD; }

int32_t keysymRune(uint32_t k) {
  if ((k >= 0x20 && k <= 0x7E) || (k >= 0xA0 && k <= 0xFF)) return static_cast<int32_t>(k);
  if (k >= 0x1000100 && k <= 0x110FFFF) return static_cast<int32_t>(k - 0x1000000);
  switch (k) {
    case 0x20AC: return 0x20AC;
    case 0xFF80: return ' ';
    case 0xFFAA: return '*';
    case 0xFFAB: return '+';
    case 0xFFAC: return ',';
    case 0xFFAD: return '-';
    case 0xFFAE: return '.';
    case 0xFFAF: return '/';
    default: break;
  }
  if (k >= 0xFFB0 && k <= 0xFFB9) return static_cast<int32_t>('0' + (k - 0xFFB0));
  return 0;
}

Key keysymKey(uint32_t k) {
  switch (k) {
    case 0xFF51: case 0xFF96: return KeyLeft;
    case 0xFF53: case 0xFF98: return KeyRight;
    case 0xFF52: case 0xFF97: return KeyUp;
    case 0xFF54: case 0xFF99: return KeyDown;
    case 0xFF50: case 0xFF95: return KeyHome;
    case 0xFF57: case 0xFF9C: return KeyEnd;
    case 0xFF55: case 0xFF9A: return KeyPageUp;
    case 0xFF56: case 0xFF9B: return KeyPageDown;
    case 0xFF09: return KeyTab;
    case 0xFE20: return KeyBackTab;
    case 0xFF0D: case 0xFF8D: return KeyEnter;
    case 0xFF1B: return KeyEscape;
    case 0xFF08: return KeyBackspace;
    case 0xFFFF: case 0xFF9F: return KeyDelete;
    case 0xFF63: case 0xFF9E: return KeyInsert;
    case 0x20: return KeySpace;
    default: break;
  }
  // Relies on KeyF1 to KeyF12 being consecutive: 0xFFC9 - 0xFFBE = 11 gives KeyF12.
  if (k >= 0xFFBE && k <= 0xFFC9) return static_cast<Key>(KeyF1 + (k - 0xFFBE));
  return KeyNone;
}

Modifiers x11Modifiers(uint32_t state) {
  Modifiers m = 0;
  if (state & xShiftMask) m |= ModShift;
  if (state & xControlMask) m |= ModControl;
  if (state & xMod1Mask) m |= ModAlt;
  if (state & xMod4Mask) m |= ModMeta;
  if (state & xLockMask) m |= ModCapsLock;
  return m;
}

ButtonMask x11Buttons(uint32_t state) {
  ButtonMask b = 0;
  if (state & 256) b |= 1 << ButtonLeft;
  if (state & 512) b |= 1 << ButtonMiddle;
  if (state & 1024) b |= 1 << ButtonRight;
  return b;
}

Button x11Button(uint32_t button) {
  switch (button) {
    case 1: return ButtonLeft;
    case 2: return ButtonMiddle;
    case 3: return ButtonRight;
    case 8: return ButtonX1;
    case 9: return ButtonX2;
    default: return ButtonNone;
  }
}

// Both outputs are zeroed even when the answer is false, so the pointers must be valid for any
// button.
bool x11Wheel(uint32_t button, double* wx, double* wy) {
  *wx = 0;
  *wy = 0;
  switch (button) {
    case 4: *wy = 1; return true;
    case 5: *wy = -1; return true;
    case 6: *wx = -1; return true;
    case 7: *wx = 1; return true;
    default: return false;
  }
}

}  // namespace tarvik::native
