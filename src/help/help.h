// Help: the about, general, syntax, translation, RDW, sequence field and
// debugging option screens.
#pragma once

struct Run;

// Prints the screens whose help flags are set, in a fixed order, with a
// press-enter prompt after each; nothing when none is set.
void printhelp(Run& r);
