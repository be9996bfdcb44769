#pragma once

// Qt's own words in Persian: its buttons ("OK"), the menus of its edit and spin boxes, its file
// dialog, from Qt's translation built into the program. Keys, wherever Qt writes them (menus, tool
// tips, the keys window), by our own names for those that bear a word or a symbol rather than
// their own letter: the arrows, the space bar, the page and media keys; Ctrl, Shift, Alt, the
// letters and F1 keep the names printed on the keys. The application stays laid out left to
// right, as the stored window is. Call before the first action is made; once is enough.
void installPersianWords();
