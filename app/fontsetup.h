#pragma once

// Maps the faces the window asks for onto free faces, for machines that lack them. The real
// faces win wherever they are installed. Call once, before the application object is made.
void setupFontSubstitutions();
