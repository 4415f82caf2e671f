// Diagnostics: hexadecimal snap dumps of segments, blocks, directory blocks
// and the translation table.
#pragma once

struct Run;

// Dumps length bytes of data under title; in chunks of 256 bytes with a
// prompt after each under +snaphalt. 1 when the user answered x (the rest of
// the dump is left out), else 0.
int snaplong(Run& r, const unsigned char* data, long length, const char* title);

// Dumps length bytes as one chunk whose first byte is at offset within the
// dumped buffer. Returns the prompt's answer under +snaphalt, else 0.
int snapchunk(Run& r, const unsigned char* data, long length, long offset,
              const char* title);
