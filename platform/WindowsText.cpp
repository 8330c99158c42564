/*
 * Converts text between UTF-8 and the UTF-16 of the wide Windows calls, words system error codes,
 * and builds a command line one argument at a time. Both conversions ask the system for the length
 * first, then fill a string of exactly that size. They return an empty string on failure as well
 * as for empty input, so a caller cannot tell the two apart.
 */
#include "platform/WindowsText.h"

#include "platform/WindowsApi.h"

#include <climits>
#include <cstdio>

namespace platform {

std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return std::wstring();
    const int size = static_cast<int>(text.size());
    UINT codePage = CP_UTF8;
    // Malformed UTF-8 then yields length 0 instead of replacement characters, which is what
    // triggers the second try in the ANSI code page.
    DWORD flags = MB_ERR_INVALID_CHARS;
    int length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (length == 0) {
        codePage = CP_ACP;
        flags = 0;
        length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
        if (length == 0) return std::wstring();
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), length);
    return wide;
}

std::string WideToUtf8(const wchar_t* text, size_t count) {
    if (count == 0 || count > static_cast<size_t>(INT_MAX)) return std::string();
    const int size = static_cast<int>(count);
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    if (length == 0) return std::string();
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string SystemErrorText(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = text ? WideToUtf8(text, length) : std::string();
    if (text) LocalFree(text);
    // System messages usually end in a full stop and line break, which would split "message (error
    // 5)".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", code);
    return message.empty() ? std::string(number) : message + " (" + number + ")";
}

void AppendQuotedArgument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    // An empty argument takes the quoted path, since without "" it would vanish from the line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    // Backslashes are held back because they are literal unless a quote follows: \" becomes \\\"
    // (2 * 1 + 1 backslashes, then the quote).
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    // Doubled so that a trailing backslash does not escape the closing quote.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace platform
