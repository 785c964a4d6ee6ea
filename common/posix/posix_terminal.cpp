// Message boxes of the POSIX platform layer: a box is its caption on a line, then its text, both
// converted from code page 932 to UTF-8; result boxes go to standard output, every other box to
// standard error, and the Yes/No question reads its answer from standard input.
#include "posix_terminal.h"

#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cp932_text.h"
#include "platform.h"
#include "posix_errors.h"

using namespace posix_layer;

namespace {

// An answer longer than this is no yes: the question stops reading there and takes it as No.
constexpr size_t MaxAnswerLength = 16;

const char YesNoPrompt[] = " [y/N] ";

// UTF-8 text with every CR LF as a plain LF and the other control characters shown as cat -v
// shows them (^[ for ESC, ^M for a lone CR, ^? for DEL, M-^[ for U+009B, which another build's
// code page 932 table may give a byte): the texts carry the settings file's bytes, and a crafted
// value must not retitle the window or clear the screen. LF and TAB stay: they do no harm.
std::string WithVisibleControls(const std::string& utf8) {
  constexpr unsigned char Delete = 0x7F;
  constexpr unsigned char CaretOffset = 0x40;  // ESC 0x1B is shown as ^ and '[' 0x5B
  constexpr unsigned char C1Lead = 0xC2;       // U+0080 to U+009F are C2 80 to C2 9F in UTF-8
  constexpr unsigned char C1First = 0x80;
  constexpr unsigned char C1End = 0xA0;
  std::string shown;
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    auto next = static_cast<unsigned char>(i + 1 < utf8.size() ? utf8[i + 1] : '\0');
    if (byte == '\r' && next == '\n') {
      continue;
    }
    if (byte == C1Lead && next >= C1First && next < C1End) {
      shown += "M-^";
      shown += static_cast<char>(next - C1First + CaretOffset);
      ++i;
    } else if (byte == Delete) {
      shown += "^?";
    } else if (byte < ' ' && byte != '\n' && byte != '\t') {
      shown += '^';
      shown += static_cast<char>(byte + CaretOffset);
    } else {
      shown += utf8[i];
    }
  }
  return shown;
}

// One text of a box as the terminal shows it. Its CR LF line breaks are found after decoding, as
// neither byte is ever part of a two-byte character.
std::string ForTerminal(const char* text) {
  return WithVisibleControls(Utf8FromCp932(text != nullptr ? text : ""));
}

// Writes text to stream at once. Returns false when it could not: the failure (a full device, a
// pipe nobody reads) is kept for the exit code, and the run goes on, as a rewrite under way must
// never be left half done for a message.
bool WriteToStream(std::FILE* stream, const std::string& text) {
  bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  written = std::fflush(stream) == 0 && written;
  if (!written) {
    NoteOutputFailure(errno);
    std::clearerr(stream);
  }
  return written;
}

// One short line of standard input, read byte by byte so that nothing after it is taken, without
// its LF and a CR before it; *lineFeed tells whether an LF ended it rather than the end of input.
// Returns false, reading no further, for input that cannot be read and for an answer that cannot
// be a yes: a NUL, or a line longer than any yes (an endless /dev/zero ends here too).
bool ReadAnswerLine(std::string* line, bool* lineFeed) {
  char byte = 0;
  ssize_t count = 0;
  while ((count = ReadRetrying(STDIN_FILENO, &byte, 1)) > 0 && byte != '\n') {
    if (byte == '\0' || line->size() == MaxAnswerLength) {
      return false;
    }
    *line += byte;
  }
  *lineFeed = count > 0;
  if (count < 0) {
    return false;
  }
  if (!line->empty() && line->back() == '\r') {
    line->pop_back();
  }
  return true;
}

// "y" or "yes" in any letter case, or "はい" as a Japanese terminal sends it (UTF-8).
bool IsYesAnswer(const std::string& answer) {
  return strcasecmp(answer.c_str(), "y") == 0 || strcasecmp(answer.c_str(), "yes") == 0 ||
         answer == "\xE3\x81\xAF\xE3\x81\x84";
}

// The Yes/No question. A question the user cannot see is answered No: when it cannot be written,
// and when standard input is a terminal but standard error is not (panefix 2>/dev/null), where
// waiting would only hang. The prompt's line is ended unless the terminal echoed the answer's LF.
int AskYesNo(const std::string& shown) {
  if (!WriteToStream(stderr, shown + YesNoPrompt)) {
    return IDNO_RESULT;
  }
  bool inputIsTerminal = isatty(STDIN_FILENO) != 0;
  if (inputIsTerminal && isatty(STDERR_FILENO) == 0) {
    WriteToStream(stderr, "\n");
    return IDNO_RESULT;
  }
  std::string answer;
  bool lineFeed = false;
  bool whole = ReadAnswerLine(&answer, &lineFeed);
  if (!whole && inputIsTerminal) {
    // What the user typed after a refused answer must not reach the shell as a command.
    tcflush(STDIN_FILENO, TCIFLUSH);
  }
  if (!inputIsTerminal || !lineFeed) {
    WriteToStream(stderr, "\n");
  }
  return whole && IsYesAnswer(answer) ? IDYES_RESULT : IDNO_RESULT;
}

}  // namespace

int OsMessageBox(const char* text, const char* caption, uint32_t style) {
  std::string shown = ForTerminal(caption) + "\n" + ForTerminal(text);
  if ((style & MB_BUTTONS_MASK) == MB_YESNO_STYLE) {
    return AskYesNo(shown);
  }
  // The result boxes (the viewer's value, the repair tool's success) are the program's output.
  bool isResult = (style & MB_TOPMOST_STYLE) != 0 && (style & MB_ICON_MASK) == 0;
  WriteToStream(isResult ? stdout : stderr, shown + "\n");
  return IDOK_RESULT;
}

void posix_layer::ShowLine(const std::string& line) {
  WriteToStream(stderr, ForTerminal(line.c_str()) + "\n");
}
