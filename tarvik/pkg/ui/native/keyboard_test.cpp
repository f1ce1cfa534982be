/*
 * Checks the keyboard translation against a small keymap built in memory, so no X server is
 * needed. makeMap fills the keysym table, runs setModifiers on it and lets the caller choose which
 * key sits on the Lock row. The tests then go through the modifier facts, the keysym choice and
 * the stateless translations, mostly as tables of input and expected result with values on both
 * sides of a range's edge.
 */
#include "tarvik/pkg/ui/native/keyboard.h"

#include <gtest/gtest.h>

namespace tarvik::native {
namespace {

// Keycodes of a small map, 4 columns each.
enum : uint8_t { kA = 10, kOne, kKP7, kCaps, kShiftLock, kNumLock, kModeSwitch, kB, kE, kEmpty };

// The rows of syms must follow the order of the keycode enum, which starts at minKeycode: kKP7 is
// 12, so its row begins at index (12 - 10) * 4 = 8. A lockKey of 0 leaves the Lock row empty.
x11Keymap makeMap(uint8_t lockKey) {
  x11Keymap m;
  m.minKeycode = 10;
  m.perCode = 4;
  m.syms = {
      'a',    'A',    0,      0,       // kA
      '1',    '!',    0,      0,       // kOne
      0xFF95, 0xFFB7, 0,      0,       // kKP7: KP_Home, KP_7
      0xFFE5, 0,      0,      0,       // kCaps
      0xFFE6, 0,      0,      0,       // kShiftLock
      0xFF7F, 0,      0,      0,       // kNumLock
      0xFF7E, 0,      0,      0,       // kModeSwitch
      'b',    0,      0,      0,       // kB: one column, case from the keysym
      'e',    'E',    0x20AC, 0,       // kE: the second group has the euro sign
      0,      0,      0,      0,       // kEmpty
  };
  // Shift, Lock, Control, Mod1..Mod5, one keycode each.
  const uint8_t mods[8] = {0, lockKey, 0, 0, kNumLock, 0, 0, kModeSwitch};
  // Has to come after syms is filled, since setModifiers looks up the keysyms of these keycodes.
  m.setModifiers(mods, 1);
  return m;
}

// num and mode mirror the rows used in makeMap: kNumLock is on row 4 and kModeSwitch on row 7,
// giving 16 and 128.
constexpr uint32_t shift = xShiftMask, lock = xLockMask, ctrl = xControlMask, num = 1 << 4, mode = 1 << 7;

TEST(KeyboardTest, ModifierMapFacts) {
  x11Keymap caps = makeMap(kCaps);
  EXPECT_TRUE(caps.lockIsCaps);
  EXPECT_FALSE(caps.lockIsShift);
  EXPECT_EQ(caps.numLock, num);
  EXPECT_EQ(caps.modeSwitch, mode);
  x11Keymap shiftLock = makeMap(kShiftLock);
  EXPECT_FALSE(shiftLock.lockIsCaps);
  EXPECT_TRUE(shiftLock.lockIsShift);
  // Keysyms on the Shift and Control rows are not looked at.
  x11Keymap m = makeMap(0);
  // makeMap had already set numLock to 16, so this second call also shows that old results are
  // cleared.
  const uint8_t mods[8] = {kNumLock, 0, kCaps, 0, 0, 0, 0, 0};
  m.setModifiers(mods, 1);
  EXPECT_EQ(m.numLock, 0);
  EXPECT_FALSE(m.lockIsCaps);
  // Column 4 is one past the row; without the column check it would read index 4, the '1' of kOne.
  EXPECT_EQ(m.symbol(kA, 4), 0u);
  EXPECT_EQ(m.symbol(9, 0), 0u);
  // (200 - 10) * 4 = 760 lies far beyond the 40 entries of syms.
  EXPECT_EQ(m.symbol(200, 0), 0u);
}

TEST(KeyboardTest, KeysymChoice) {
  const x11Keymap caps = makeMap(kCaps), shiftLock = makeMap(kShiftLock);
  struct Case {
    const char* name;
    // A reference, so the two maps have to be declared ahead of the table and outlive it.
    const x11Keymap& map;
    uint8_t code;
    uint32_t state;
    uint32_t want;
  } cases[] = {
      {"plain", caps, kA, 0, 'a'},
      {"shift", caps, kA, shift, 'A'},
      {"caps lock", caps, kA, lock, 'A'},
      {"caps lock and shift", caps, kA, lock | shift, 'A'},
      {"caps lock leaves digits", caps, kOne, lock, '1'},
      {"caps lock and shift on a digit", caps, kOne, lock | shift, '!'},
      {"shift lock takes the second column", shiftLock, kOne, lock, '!'},
      {"shift lock on a letter", shiftLock, kA, lock, 'A'},
      {"one column, shifted by case", caps, kB, shift, 'B'},
      {"one column, unshifted", caps, kB, 0, 'b'},
      {"keypad without num lock", caps, kKP7, 0, 0xFF95},
      {"keypad with num lock", caps, kKP7, num, 0xFFB7},
      {"keypad with num lock and shift", caps, kKP7, num | shift, 0xFF95},
      {"keypad with num lock and shift lock", shiftLock, kKP7, num | lock, 0xFF95},
      {"keypad with num lock and caps lock", caps, kKP7, num | lock, 0xFFB7},
      {"mode switch picks the second group", caps, kE, mode, 0x20AC},
      {"mode switch without a second group", caps, kA, mode, 'a'},
      {"control does not change the keysym", caps, kA, ctrl, 'a'},
      {"no symbol", caps, kEmpty, shift, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.map.lookup(c.code, c.state), c.want) << c.name;
}

// Covers the two signs among the Latin-1 letters and a Unicode keysym outside ASCII, 0x10000E9,
// whose case is left alone.
TEST(KeyboardTest, CaseConversion) {
  struct Case {
    uint32_t sym, lower, upper;
  } cases[] = {
      {'A', 'a', 'A'},           {'z', 'z', 'Z'},           {0xC0, 0xE0, 0xC0},         {0xD7, 0xD7, 0xD7},
      {0xF7, 0xF7, 0xF7},        {0xFE, 0xFE, 0xDE},        {0x1000041, 0x1000061, 0x1000041},
      {0x1000062, 0x1000062, 0x1000042}, {0x10000E9, 0x10000E9, 0x10000E9}, {'1', '1', '1'},
  };
  for (const Case& c : cases) {
    auto [lower, upper] = convertCase(c.sym);
    EXPECT_EQ(lower, c.lower) << std::hex << c.sym;
    EXPECT_EQ(upper, c.upper) << std::hex << c.sym;
  }
}

// 0x7F and 0x10000FF fall just outside the ranges that type a character and must give 0. 0xFF95,
// the keypad key without Num Lock, types nothing either.
TEST(KeyboardTest, RunesAndKeys) {
  struct Rune {
    uint32_t sym;
    int32_t want;
  } runes[] = {{' ', ' '},      {'~', '~'},       {0x7F, 0},        {0xA0, 0xA0},      {0xE9, 0xE9},
               {0x1000100, 0x100}, {0x10020AC, 0x20AC}, {0x10000FF, 0}, {0x20AC, 0x20AC}, {0xFF80, ' '},
               {0xFFAA, '*'},   {0xFFAF, '/'},    {0xFFB0, '0'},    {0xFFB9, '9'},     {0xFF0D, 0},
               {0xFF95, 0}};
  for (const Rune& r : runes) EXPECT_EQ(keysymRune(r.sym), r.want) << std::hex << r.sym;

  // 0xFFCA is one past the last function key that has a name, and 'a' is a key known only by its
  // character.
  struct K {
    uint32_t sym;
    Key want;
  } keys[] = {{0xFF51, KeyLeft},  {0xFF96, KeyLeft},     {0xFF9B, KeyPageDown}, {0xFE20, KeyBackTab},
              {0xFF8D, KeyEnter}, {0xFFFF, KeyDelete},   {0xFF9E, KeyInsert},   {0x20, KeySpace},
              {0xFFBE, KeyF1},    {0xFFC9, KeyF12},      {0xFFCA, KeyNone},     {'a', KeyNone}};
  for (const K& k : keys) EXPECT_EQ(keysymKey(k.sym), k.want) << std::hex << k.sym;
}

TEST(KeyboardTest, StateTranslation) {
  // Bits 16 and 128 belong to Mod2 and Mod5 and must add nothing to the result.
  EXPECT_EQ(x11Modifiers(1 | 2 | 4 | 8 | 16 | 64 | 128), ModShift | ModControl | ModAlt | ModMeta | ModCapsLock);
  // Bits 2048 and 4096 are buttons 4 and 5, which are wheel steps and not held buttons.
  EXPECT_EQ(x11Buttons(256 | 512 | 1024 | 2048 | 4096), (1 << ButtonLeft) | (1 << ButtonMiddle) | (1 << ButtonRight));
  // The index is the X11 button number, so entries 4 to 7, the wheel buttons, expect ButtonNone.
  const Button buttons[] = {ButtonNone, ButtonLeft, ButtonMiddle, ButtonRight, ButtonNone, ButtonNone,
                            ButtonNone, ButtonNone, ButtonX1,   ButtonX2,    ButtonNone};
  for (uint32_t b = 0; b < std::size(buttons); b++) EXPECT_EQ(x11Button(b), buttons[b]) << b;
  double wx, wy;
  // 3 and 8 are the neighbours of the wheel range 4 to 7.
  EXPECT_FALSE(x11Wheel(3, &wx, &wy));
  EXPECT_FALSE(x11Wheel(8, &wx, &wy));
}

}  // namespace
}  // namespace tarvik::native
