#pragma once

// Persian names, wherever Qt writes a key (menus, tool tips, the keys window), for the keys that
// bear a word or a symbol rather than their own letter: the arrows, the space bar, the page and
// media keys. Ctrl, Shift, Alt, the letters and F1 keep the names printed on the keys. Call before
// the first action is made; once is enough.
void installKeyNames();
