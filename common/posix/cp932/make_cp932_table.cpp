// make_cp932_table OUTPUT writes the code page 932 table of cp932_text.cpp as C++ source, asking
// the system's converter (iconv's "CP932") for every one- and two-byte sequence. Fails, writing
// nothing, when the converter is missing or maps a sequence the layout has no room for.
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cp932_layout.h"

namespace {

constexpr unsigned ByteValues = 256;
constexpr unsigned EntriesPerLine = 12;

iconv_t Converter = nullptr;

// The one character the converter makes of exactly these bytes, or NoCharacter when they are
// not one whole character.
uint32_t CharacterOf(std::string bytes) {
  iconv(Converter, nullptr, nullptr, nullptr, nullptr);
  char* in = bytes.data();
  size_t inLeft = bytes.size();
  wchar_t output[2] = {};
  char* out = reinterpret_cast<char*>(output);
  size_t outLeft = sizeof output;
  if (iconv(Converter, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
      sizeof output - outLeft != sizeof output[0]) {
    return cp932::NoCharacter;
  }
  return static_cast<uint32_t>(output[0]);
}

void WriteEntries(std::ostream& out, const std::vector<uint32_t>& entries) {
  for (size_t i = 0; i < entries.size(); ++i) {
    char entry[16];
    std::snprintf(entry, sizeof entry, "0x%04X,", static_cast<unsigned>(entries[i]));
    out << (i % EntriesPerLine == 0 ? "    " : " ") << entry
        << ((i + 1) % EntriesPerLine == 0 || i + 1 == entries.size() ? "\n" : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_cp932_table OUTPUT\n";
    return 2;
  }
  // The C library's wide characters, which are UTF-32 on every system the layer builds on.
  Converter = iconv_open("WCHAR_T", "CP932");
  if (Converter ==
      reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1))) {  // NOLINT(performance-no-int-to-ptr)
    std::cerr << "make_cp932_table: the system has no CP932 converter (iconv)\n";
    return 1;
  }

  // The characters of the single bytes, then those of the pairs the layout places, row by row.
  std::vector<uint32_t> single;
  std::vector<uint32_t> pairs;
  for (unsigned first = 0; first < ByteValues; ++first) {
    uint32_t character = CharacterOf({static_cast<char>(first)});
    single.push_back(character);
    for (unsigned second = 0; second < ByteValues; ++second) {
      uint32_t pair = character == cp932::NoCharacter
                          ? CharacterOf({static_cast<char>(first), static_cast<char>(second)})
                          : cp932::NoCharacter;
      if (cp932::LeadRow(first) >= 0 && cp932::TrailColumn(second) >= 0) {
        pairs.push_back(pair);
      } else if (pair != cp932::NoCharacter) {
        std::cerr << "make_cp932_table: the pair " << first << " " << second
                  << " has no place in the table\n";
        return 1;
      }
    }
  }
  iconv_close(Converter);
  auto beyondTable = [](uint32_t entry) { return entry > cp932::NoCharacter; };
  if (std::any_of(single.begin(), single.end(), beyondTable) ||
      std::any_of(pairs.begin(), pairs.end(), beyondTable)) {
    std::cerr << "make_cp932_table: a sequence maps beyond U+FFFE\n";
    return 1;
  }

  std::string partial = std::string(argv[1]) + ".partial";
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  out << "// Made at build time by make_cp932_table from the system's CP932 converter.\n"
         "// Characters of the single bytes; NoCharacter for lead bytes and invalid bytes.\n"
         "constexpr uint16_t SingleByteCharacters["
      << ByteValues << "] = {\n";
  WriteEntries(out, single);
  out << "};\n\n// Characters of the two-byte sequences, row by row of LeadRow and TrailColumn.\n"
         "constexpr uint16_t DoubleByteCharacters[LeadRowCount * TrailColumnCount] = {\n";
  WriteEntries(out, pairs);
  out << "};\n";
  out.close();
  if (!out || std::rename(partial.c_str(), argv[1]) != 0) {
    std::cerr << "make_cp932_table: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
