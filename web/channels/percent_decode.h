#pragma once

// Decodes a JSON channel path in place: "%XY" becomes the byte 16·X + Y (a
// character that is no hexadecimal digit counts 0; a "%" at the very end
// stays, a "%" with one character gives 16 times its value), "+" becomes a
// blank, and a decoded NUL ends the text.
void percentDecodeInPlace(char* text);
