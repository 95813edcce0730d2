#pragma once

// Makes file names round-trip whatever bytes they hold. Linux hands names
// over as bytes; Qt decodes them with the locale's codec, which turns bytes
// that are not UTF-8 into U+FFFD, so such a file could neither be listed nor
// opened. Under a UTF-8 locale this installs a locale codec that keeps each
// such byte as a lone surrogate (0xDC00 + byte) and writes it back as the
// same byte; valid UTF-8 reads and writes as before. Call once, before the
// application object is made (its arguments are decoded with it). Other
// locales are left as they are.
void installLosslessFileNames();
