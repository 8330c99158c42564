// Text at the Windows API: the rest of the program speaks UTF-8, the wide
// (W) functions speak UTF-16. Windows builds only.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Text that is not valid UTF-8 is taken to be in the ANSI code page, which
// is what a caller passing on a narrow Windows string has. Empty when the
// text is empty or cannot be converted.
std::wstring Utf8ToWide(const std::string& text);

// The first `count` UTF-16 units of `text`; empty when they cannot be
// converted.
std::string WideToUtf8(const wchar_t* text, size_t count);

// The system's message for a Win32 error code, without its trailing full
// stop, and the number, which is what people search for: "The specified
// module could not be found (error 126)". Just "error 126" when the system
// has no message.
std::string SystemErrorText(unsigned long code);

// `argument` added to a command line (after a space unless it is the
// first) as the C runtime's command-line parser reads it back: quoted when
// it has spaces or quotes, backslashes doubled only before a quote.
void AppendQuotedArgument(std::wstring& line, const std::wstring& argument);

}  // namespace platform
