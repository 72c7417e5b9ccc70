#include "core/System.h"

#include "platform/os/Process.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace
{
constexpr wchar_t kReplacement = 0xFFFD;

// UTF-8 to UTF-16 units; malformed sequences become U+FFFD.
std::wstring Utf8ToUtf16(const std::string& iText)
{
    std::wstring result;
    size_t i = 0;
    while (i < iText.size())
    {
        unsigned char lead = static_cast<unsigned char>(iText[i]);
        size_t length = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
        if (length == 0 || i + length > iText.size())
        {
            result.push_back(kReplacement);
            ++i;
            continue;
        }
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (size_t k = 1; k < length; ++k)
        {
            unsigned char next = static_cast<unsigned char>(iText[i + k]);
            if ((next & 0xC0) != 0x80)
            {
                valid = false;
                break;
            }
            code = (code << 6) | (next & 0x3F);
        }
        static const uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (!valid || code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        {
            result.push_back(kReplacement);
            ++i;
            continue;
        }
        if (code >= 0x10000)
        {
            code -= 0x10000;
            result.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
            result.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
        }
        else
        {
            result.push_back(static_cast<wchar_t>(code));
        }
        i += length;
    }
    return result;
}

// UTF-16 units to UTF-8; unpaired surrogates (and values beyond 16 bits) become U+FFFD.
std::string Utf16ToUtf8(const std::wstring& iText)
{
    std::string result;
    for (size_t i = 0; i < iText.size(); ++i)
    {
        uint32_t code = static_cast<uint32_t>(iText[i]);
        if (code > 0xFFFF)
        {
            code = kReplacement;
        }
        else if (code >= 0xD800 && code <= 0xDBFF && i + 1 < iText.size() &&
                 static_cast<uint32_t>(iText[i + 1]) >= 0xDC00 &&
                 static_cast<uint32_t>(iText[i + 1]) <= 0xDFFF)
        {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(iText[i + 1]) - 0xDC00);
            ++i;
        }
        else if (code >= 0xD800 && code <= 0xDFFF)
        {
            code = kReplacement;
        }

        if (code < 0x80)
        {
            result.push_back(static_cast<char>(code));
        }
        else if (code < 0x800)
        {
            result.push_back(static_cast<char>(0xC0 | (code >> 6)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        else if (code < 0x10000)
        {
            result.push_back(static_cast<char>(0xE0 | (code >> 12)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        else
        {
            result.push_back(static_cast<char>(0xF0 | (code >> 18)));
            result.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return result;
}

std::mutex& LauncherLock()
{
    static std::mutex sLock;
    return sLock;
}

ProcessLauncher& Launcher()
{
    static ProcessLauncher sLauncher;
    return sLauncher;
}
} // namespace

std::wstring GetExecutableFolder()
{
    std::string path = GetExecutablePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return L"./";
    return Utf8ToUtf16(path.substr(0, slash + 1));
}

bool IsOpenableLinkTarget(const std::wstring& iTarget)
{
    return !iTarget.empty() && iTarget[0] != L'-' && iTarget.find(L'\0') == std::wstring::npos;
}

ProcessLauncher SetLinkLauncher(ProcessLauncher iLauncher)
{
    std::lock_guard<std::mutex> lock(LauncherLock());
    ProcessLauncher previous = std::move(Launcher());
    Launcher() = std::move(iLauncher);
    return previous;
}

void OpenLink(const std::wstring& iTarget)
{
    if (!IsOpenableLinkTarget(iTarget))
        return;
    std::vector<std::string> arguments = {"xdg-open", Utf16ToUtf8(iTarget)};
    ProcessLauncher launcher;
    {
        std::lock_guard<std::mutex> lock(LauncherLock());
        launcher = Launcher();
    }
    // A failed start is not reported, like a failed open.
    if (launcher)
        launcher(arguments);
    else
        SpawnDetachedProcess(arguments);
    // Gives the opened program time to come up before the engine goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}
