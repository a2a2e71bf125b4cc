#pragma once

namespace ts {

// Text encodings of CVelStringReader and CVelStringWriter.
enum VelEncoding {
  enLatin1 = 0,     // one byte per character
  enAnsi = 1,       // the system code page (UTF-8 here)
  enUnicode = 2,    // UTF-16 low byte first, no mark
  enUnicodeLE = 3,  // the same, mark FF FE when writing
  enUnicodeBE = 4,  // UTF-16 high byte first (reading; writing only single characters)
  enUtf8 = 5,       // mark EF BB BF when writing
  enAuto = 6,       // reading: from the byte order mark, else Latin-1
  enUcs2 = 7,       // reading: as enUnicode
};

}  // namespace ts
