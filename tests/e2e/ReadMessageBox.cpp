// The harness's hand on a message box: waits for a visible dialog window
// (class "#32770") of any program on the desktop, prints its title and text
// and presses its OK button, as a player would.
//
//   ReadMessageBox.exe SECONDS
//
// Prints "title <title>" and "text <text>" (UTF-8; line breaks in the text as
// "\n"). Exit code 0 once a box was read and has closed, 1 when none came
// within SECONDS, 2 when it did not close.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  std::string out;
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return out;
  out.resize((size_t)bytes);
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], bytes, nullptr, nullptr);
  out.pop_back();
  return out;
}

std::wstring TextOf(HWND window) {
  std::wstring text((size_t)GetWindowTextLengthW(window) + 1, L'\0');
  text.resize((size_t)GetWindowTextW(window, &text[0], (int)text.size()));
  return text;
}

bool ClassIs(HWND window, const wchar_t* name) {
  wchar_t found[64] = {};
  GetClassNameW(window, found, 64);
  return lstrcmpiW(found, name) == 0;
}

BOOL CALLBACK FindBox(HWND window, LPARAM out) {
  if (!IsWindowVisible(window) || !ClassIs(window, L"#32770")) return TRUE;
  *reinterpret_cast<HWND*>(out) = window;
  return FALSE;
}

// The box's message: its static control with text (the icon's has none).
BOOL CALLBACK FindText(HWND child, LPARAM out) {
  if (!ClassIs(child, L"Static") || GetWindowTextLengthW(child) == 0) return TRUE;
  *reinterpret_cast<std::wstring*>(out) = TextOf(child);
  return FALSE;
}

std::string OneLine(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    out += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const ULONGLONG until = GetTickCount64() + (ULONGLONG)(seconds * 1000);
  HWND box = nullptr;
  while (!box && GetTickCount64() < until) {
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&box));
    if (!box) Sleep(100);
  }
  if (!box) {
    std::printf("no box within %.0f s\n", seconds);
    return 1;
  }
  std::wstring text;
  EnumChildWindows(box, FindText, reinterpret_cast<LPARAM>(&text));
  std::printf("title %s\ntext %s\n", OneLine(Utf8(TextOf(box))).c_str(), OneLine(Utf8(text)).c_str());
  std::fflush(stdout);
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(box, IDOK));
  for (int i = 0; i < 100 && IsWindow(box); ++i) Sleep(100);
  return IsWindow(box) ? 2 : 0;
}
